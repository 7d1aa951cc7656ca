#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "history/history_row.hpp"
#include "history/store_error.hpp"

namespace vantorel::history {

// What the store needs of the file system around its file.
class StoreFiles {
 public:
  virtual ~StoreFiles() = default;

  // Makes the file's folder (mode 0700) and the file (0600) when they are missing, and
  // takes other users' rights away from them when they have any. An error when the file
  // cannot be made or written.
  virtual std::optional<StoreError> prepare(const std::filesystem::path& file) = 0;

  // What tells this file from another one put at the same path later (device and inode);
  // absent when there is no file there.
  virtual std::optional<std::pair<std::uint64_t, std::uint64_t>> identity(
      const std::filesystem::path& file) = 0;

  // Renames a damaged file, with its write-ahead log, aside in the same folder, so that a
  // new one can be started and nothing is lost; the name it has now.
  virtual std::variant<std::filesystem::path, StoreError> moveAside(
      const std::filesystem::path& file, Clock::time_point now) = 0;
};

// The file's name beside `file` once it is set aside at `now`:
// "history.sqlite3.damaged-20250304T050607Z".
std::filesystem::path asideName(const std::filesystem::path& file, Clock::time_point now);

// The history file: $XDG_STATE_HOME/vantorel-sensors/history.sqlite3 when that is set and
// absolute, else <home>/.local/state/vantorel-sensors/history.sqlite3; absent when neither
// is known.
std::optional<std::filesystem::path> historyFileIn(std::string_view xdgStateHome,
                                                   std::string_view home);

}  // namespace vantorel::history
