#pragma once

#include <filesystem>
#include <memory>

#include "app/history/history_source.hpp"
#include "history/history_database.hpp"

namespace vantorel::app::history_view::linux_backend {

// The history file the recorders fill, read without ever creating or changing it: a file
// that is not there yet holds no rows, and is looked for again on the next call.
class UserHistorySource final : public HistorySource {
 public:
  // Over `file`; the user's own history file by default.
  UserHistorySource();
  explicit UserHistorySource(std::filesystem::path file);
  ~UserHistorySource() override;

  std::variant<std::vector<history::HistoryRow>, std::string> rows(
      const history::HistoryQuery& query) override;
  std::optional<std::string> exportCsv(history::Clock::time_point from,
                                       history::Clock::time_point to,
                                       const std::filesystem::path& target) override;

 private:
  std::filesystem::path file_;
  std::unique_ptr<history::HistoryDatabase> database_;
};

}  // namespace vantorel::app::history_view::linux_backend
