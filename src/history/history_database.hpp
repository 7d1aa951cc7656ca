#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "history/history_row.hpp"
#include "history/sqlite_statement.hpp"
#include "history/store_error.hpp"
#include "sensors/mac_sensors.hpp"

namespace vantorel::history {

struct DatabaseOptions {
  // Create the file when it is missing; otherwise a missing file is an error.
  bool create = true;
  // Run SQLite's quick check on opening: a file that fails it is reported damaged. It reads
  // the whole file, so long-running recorders do it once, not every short-lived command.
  bool checkIntegrity = false;
  // How long a statement waits for another program's write to end.
  std::chrono::milliseconds busyTimeout{5000};
  // The most of the file's pages that the connection keeps in memory, in KiB; absent,
  // SQLite's own limit (2 MiB). Pages read once, by the integrity check say, otherwise
  // stay cached up to that limit for as long as the connection is open.
  std::optional<int> pageCacheKiB;
};

// The history file through SQLite: in WAL mode, with at most one reading per slot (the
// first one stored wins) and the minute rows that older readings are folded into. Knows
// nothing of where the file lives. One thread at a time.
class HistoryDatabase {
 public:
  // Opens (and when asked creates) the file and brings its layout up to date.
  static std::variant<std::unique_ptr<HistoryDatabase>, StoreError> open(
      const std::filesystem::path& file, const DatabaseOptions& options);

  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // Stores the reading unless its slot already holds one. Absent values stay NULL.
  std::optional<StoreError> insert(const sensors::MacSensors& snapshot);
  // The same for several readings, in one transaction: all of them or none.
  std::optional<StoreError> insert(std::span<const sensors::MacSensors> snapshots);

  // Folds the readings that are older than 48 hours at `now` into minute rows (merging
  // with a minute row already there) and drops minute rows older than 400 days, in one
  // transaction. Cheap when there is nothing to do.
  std::optional<StoreError> maintain(Clock::time_point now);

  // The stored rows dated from `from` to `to` (both included), oldest first: readings
  // and minute rows alike.
  std::optional<StoreError> forEachRow(Clock::time_point from, Clock::time_point to,
                                       const std::function<void(const HistoryRow&)>& visit);

  // The most fans that a row dated from `from` to `to` has.
  std::variant<std::size_t, StoreError> mostFans(Clock::time_point from, Clock::time_point to);

  // The connection's limit on the file's pages it keeps in memory, in KiB.
  std::variant<std::int64_t, StoreError> pageCacheKiB();

 private:
  HistoryDatabase(const SqliteLibrary& sql, sqlite3* db);
  std::optional<StoreError> prepareInsert();
  std::optional<StoreError> fold(std::int64_t foldBefore, std::int64_t dropBefore);
  struct MinuteStatements {
    Statement existing;
    Statement store;
  };
  std::optional<StoreError> storeMinute(MinuteStatements& statements, const HistoryRow& minute);

  const SqliteLibrary& sql_;
  sqlite3* db_;
  std::unique_ptr<Statement> insert_;
  std::unique_ptr<Statement> due_;
};

}  // namespace vantorel::history
