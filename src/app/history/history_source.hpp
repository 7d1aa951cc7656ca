#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/history_query.hpp"
#include "history/history_row.hpp"

namespace vantorel::app::history_view {

// Where the history window's rows come from, and where an export goes. Both calls may
// block on the file and run off the window's thread, one at a time.
class HistorySource {
 public:
  virtual ~HistorySource() = default;

  // The rows `query` asks for; none while nothing has been recorded. Otherwise why the
  // history cannot be read, in one line.
  virtual std::variant<std::vector<history::HistoryRow>, std::string> rows(
      const history::HistoryQuery& query) = 0;

  // Saves the rows from `from` to `to` as `vantorel-sensorsctl history` prints them for
  // that stretch, replacing `target` whole or not at all. Absent on success, else why not.
  virtual std::optional<std::string> exportCsv(history::Clock::time_point from,
                                               history::Clock::time_point to,
                                               const std::filesystem::path& target) = 0;
};

}  // namespace vantorel::app::history_view
