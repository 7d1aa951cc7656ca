#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "app/history/history_source.hpp"
#include "history/history_database.hpp"

namespace vantorel::app::history_view::linux_backend {

// The history file the recorders fill, read without ever creating or changing it: a file
// that is not there (yet, or any more) holds no rows, and is looked for again on the next
// call; a file put in its place is read from the next call on.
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

  // Which file a name leads to.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };

 private:
  std::filesystem::path file_;
  std::unique_ptr<history::HistoryDatabase> database_;
  FileIdentity openedFile_;
};

}  // namespace vantorel::app::history_view::linux_backend
