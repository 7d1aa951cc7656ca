#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <variant>

#include "ctl/command_line.hpp"
#include "history/history_listing.hpp"

namespace vantorel::ctl {

using HistoryFormat = history::ListingFormat;

// What `history` prints: the stored readings from `since` to `until`, oldest first.
struct HistoryRequest {
  std::chrono::system_clock::time_point since{};
  std::chrono::system_clock::time_point until{};
  HistoryFormat format = HistoryFormat::csv;
  bool stats = false;
};

// The request of a parsed `history` line at `now`: --since defaults to 24 hours back,
// --until to now, --format to csv; --stats goes with csv only.
std::variant<HistoryRequest, UsageError> historyRequest(const ParsedCommand& command,
                                                        std::chrono::system_clock::time_point now);

// Prints the rows of `file` that `request` asks for; a file that does not exist yet holds
// no rows. Returns 0, or 1 with one line on `err` when the file cannot be read.
int runHistory(const HistoryRequest& request, const std::filesystem::path& file, std::ostream& out,
               std::ostream& err);

}  // namespace vantorel::ctl
