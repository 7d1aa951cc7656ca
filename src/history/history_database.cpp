/*
 * Keeps sensor readings in an SQLite file over one connection: single readings keyed by time slot,
 * and minute rows into which older readings are folded. open checks the file's version, upgrades
 * the schema and prepares the insert statement that later inserts reuse. maintain looks for rows
 * past their cutoffs and has fold rewrite or drop them, with storeMinute writing the minute rows.
 * forEachRow and mostFans read both tables over one range of time. The connection is opened
 * without SQLite's own mutex, so calls on one object must not overlap.
 */
#include "history/history_database.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "history/history_schema.hpp"
#include "history/retention.hpp"
#include "history/row_folding.hpp"
#include "history/value_coding.hpp"

namespace vantorel::history {
namespace {

// readingOf and minuteOf fetch cells by position, counted from 0, so these lists and the column
// numbers there must change together.
constexpr const char* readingColumns = "date, chip, ssd, battery, fans";
// storeMinute also binds its values in this order, counted from 1, with fan_count added after
// fans.
constexpr const char* minuteColumns =
    "minute, count, chip_min, chip_mean, chip_max, ssd_min, ssd_mean, ssd_max, battery_min, "
    "battery_mean, battery_max, fans";

// A reading is treated as a summary of one value, with min, mean and max equal, so that readings
// and minutes can share HistoryRow. A NULL cell stays absent.
std::optional<Summary> readingValue(const Statement& row, int column) {
  const auto value = row.optionalReal(column);
  if (!value) {
    return std::nullopt;
  }
  return Summary{.min = *value, .mean = *value, .max = *value};
}

// A row of `readingColumns`. Fans that do not decode (a damaged cell) are left out.
HistoryRow readingOf(const Statement& row) {
  HistoryRow reading;
  reading.date = fromEpochSeconds(row.integer(0));
  reading.chipCelsius = readingValue(row, 1);
  reading.ssdCelsius = readingValue(row, 2);
  reading.batteryCelsius = readingValue(row, 3);
  if (const auto fans = decodeIntegers(row.blob(4))) {
    for (const std::int64_t rpm : *fans) {
      const auto value = static_cast<double>(rpm);
      reading.fanRPM.push_back({.min = value, .mean = value, .max = value});
    }
  }
  return reading;
}

// The three cells stand side by side and hold tenths. If one of them is NULL the whole value is
// absent, so a summary is never half filled.
std::optional<Summary> minuteValue(const Statement& row, int firstColumn) {
  const auto min = row.optionalInteger(firstColumn);
  const auto mean = row.optionalInteger(firstColumn + 1);
  const auto max = row.optionalInteger(firstColumn + 2);
  if (!min || !mean || !max) {
    return std::nullopt;
  }
  return Summary{.min = fromTenths(*min), .mean = fromTenths(*mean), .max = fromTenths(*max)};
}

// A row of `minuteColumns`.
HistoryRow minuteOf(const Statement& row) {
  HistoryRow minute;
  // The key counts minutes since the epoch: with a minuteLength of 60 seconds, key 2 is the minute
  // that starts at second 120.
  minute.date = fromEpochSeconds(row.integer(0) * minuteLength.count());
  minute.count = row.integer(1);
  minute.chipCelsius = minuteValue(row, 2);
  minute.ssdCelsius = minuteValue(row, 5);
  minute.batteryCelsius = minuteValue(row, 8);
  const auto fans = decodeIntegers(row.blob(11));
  // Fans are stored flat, as min, mean and max of the first, then of the next: six numbers make
  // two fans. A count that is not a multiple of three cannot be split, and the row is then read
  // without fans.
  if (fans && fans->size() % 3 == 0) {
    for (std::size_t index = 0; index < fans->size(); index += 3) {
      minute.fanRPM.push_back({.min = static_cast<double>((*fans)[index]),
                               .mean = static_cast<double>((*fans)[index + 1]),
                               .max = static_cast<double>((*fans)[index + 2])});
    }
  }
  return minute;
}

// Rounds up by rounding the negated value down: with a width of 60, 61 becomes -61, then -120,
// then 120, while 120 stays 120. This needs floorToMultiple to round negative values away from
// zero.
std::int64_t ceilToMultiple(std::int64_t value, std::int64_t width) {
  return -floorToMultiple(-value, width);
}

// The keys of the rows dated from `from` to `to`: slots of readings, minutes of minute rows.
struct KeyRange {
  // The seconds are kept beside the slots because an edge slot can hold a reading outside the
  // range: with slots of 10 seconds and a start at 15, slot 1 also covers a reading dated 12.
  std::int64_t fromSeconds;
  std::int64_t toSeconds;
  std::int64_t firstSlot;
  std::int64_t lastSlot;
  std::int64_t firstMinute;
  std::int64_t lastMinute;
};

KeyRange keyRange(Clock::time_point from, Clock::time_point to) {
  const std::int64_t fromSeconds = epochSeconds(from);
  const std::int64_t toSeconds = epochSeconds(to);
  const std::int64_t slot = slotLength.count();
  const std::int64_t minute = minuteLength.count();
  // A minute belongs to the range when its first second does, so the first is rounded up and the
  // last down. With 60-second minutes, 61 to 185 gives minutes 2 to 3, and 61 to 100 gives 2 to 1,
  // which BETWEEN matches with no row.
  return {.fromSeconds = fromSeconds,
          .toSeconds = toSeconds,
          .firstSlot = floorToMultiple(fromSeconds, slot) / slot,
          .lastSlot = floorToMultiple(toSeconds, slot) / slot,
          .firstMinute = ceilToMultiple(fromSeconds, minute) / minute,
          .lastMinute = floorToMultiple(toSeconds, minute) / minute};
}

// Turns the file to WAL mode. The switch takes the write lock from inside the pragma's
// own read, where SQLite answers SQLITE_BUSY at once rather than wait in its busy
// handler: a second program opening the same new file meanwhile would fail to open it.
// So the wait is here, as long as the busy timeout.
int useWriteAheadLog(const SqliteLibrary& sql, sqlite3* db, std::chrono::milliseconds patience) {
  // The steady clock keeps the length of the wait independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int code = execute(sql, db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    // The low byte is the primary code, so extended forms count as busy too: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xFF is 5, SQLITE_BUSY. The deadline is tested after the attempt, so even
    // without patience there is one try.
    if ((code & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
  }
}

// A write transaction that is rolled back unless commit succeeded, which lets callers return early
// on an error and leave no partial work. Callers must look at begun() before writing, because a
// failed BEGIN shows only there, and later statements would then run outside a transaction.
class Transaction {
 public:
  Transaction(const SqliteLibrary& sql, sqlite3* db) : sql_(sql), db_(db) {
    // IMMEDIATE takes the write lock at the start. Waiting for another writer then happens here,
    // under the busy timeout, and not midway, when a read would have to turn into a write.
    code_ = execute(sql_, db_, "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (code_ == SQLITE_OK && !committed_) {
      execute(sql_, db_, "ROLLBACK");
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int begun() const { return code_; }
  int commit() {
    const int code = execute(sql_, db_, "COMMIT");
    // Set only on success: a COMMIT that meets SQLITE_BUSY leaves the transaction open, and the
    // destructor then rolls it back.
    committed_ = code == SQLITE_OK;
    return code;
  }

 private:
  const SqliteLibrary& sql_;
  sqlite3* db_;
  int code_;
  bool committed_ = false;
};

}  // namespace

std::variant<std::unique_ptr<HistoryDatabase>, StoreError> HistoryDatabase::open(
    const std::filesystem::path& file, const DatabaseOptions& options) {
  const SqliteLibrary* sql = sqliteLibrary();
  if (sql == nullptr) {
    return StoreError{.problem = StoreProblem::noLibrary,
                      .message = "cannot load libsqlite3.so.0 for the history"};
  }
  sqlite3* db = nullptr;
  // Without the create option a missing file is an error and no file is made.
  const int flags = SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int opened = sql->sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  // From here on the object owns the connection, opened or not.
  std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(*sql, db));
  // Tested only after the object has taken the handle, because a failed open can still leave one
  // that must be closed. The error is built from db before the destructor closes it.
  if (opened != SQLITE_OK) {
    return storeError(*sql, db, opened, "cannot open " + file.string());
  }
  sql->sqlite3_extended_result_codes(db, 1);
  // Set before the first statement runs, so that the version read below already waits for a lock
  // held by another program.
  sql->sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
  if (options.pageCacheKiB) {
    // A negative size is in KiB rather than in pages.
    const std::string pragma = "PRAGMA cache_size = " + std::to_string(-*options.pageCacheKiB);
    if (const int code = execute(*sql, db, pragma.c_str()); code != SQLITE_OK) {
      return storeError(*sql, db, code, "cannot open " + file.string());
    }
  }

  // The version is the first read of the file: a file that is no database fails here, and
  // a newer program's file is left before anything is written to it.
  int version = 0;
  {
    // Finished before the upgrade: a statement still open would hold a read snapshot that
    // the upgrade's write cannot start from while another program writes.
    Statement read(*sql, db, "PRAGMA user_version");
    int code = read.prepared();
    // A row turns the code into SQLITE_OK. An end without a row leaves SQLITE_DONE, which the test
    // below treats as a failure.
    if (code == SQLITE_OK && (code = read.step()) == SQLITE_ROW) {
      code = SQLITE_OK;
      version = static_cast<int>(read.integer(0));
    }
    if (code != SQLITE_OK) {
      return storeError(*sql, db, code, "cannot read " + file.string());
    }
  }
  // A newly created file reads as version 0 and goes on to the upgrade.
  if (version > currentSchemaVersion) {
    return newerFormatError(version);
  }
  // NORMAL in WAL mode: a power cut may lose the last readings, never the file.
  if (const int code = useWriteAheadLog(*sql, db, options.busyTimeout); code != SQLITE_OK) {
    return storeError(*sql, db, code, "cannot open " + file.string());
  }
  if (options.checkIntegrity) {
    Statement check(*sql, db, "PRAGMA quick_check(1)");
    if (check.prepared() != SQLITE_OK) {
      return storeError(*sql, db, check.prepared(), "cannot check " + file.string());
    }
    const int code = check.step();
    if (code != SQLITE_ROW) {
      return storeError(*sql, db, code, "cannot check " + file.string());
    }
    if (check.text(0) != "ok") {
      return StoreError{
          .problem = StoreProblem::damaged,
          .message = file.string() + " fails its integrity check: " + std::string(check.text(0))};
    }
  }
  if (auto failure = upgradeSchema(*sql, db, version)) {
    return *failure;
  }
  // Prepared after the upgrade, because the statement compiles only when the readings table exists
  // with the columns it names.
  if (auto failure = database->prepareInsert()) {
    return *failure;
  }
  return database;
}

HistoryDatabase::HistoryDatabase(const SqliteLibrary& sql, sqlite3* db) : sql_(sql), db_(db) {}

HistoryDatabase::~HistoryDatabase() {
  // The statements go before the connection: while one is still open, sqlite3_close_v2 puts off
  // the real close, and with it the checkpoint.
  insert_.reset();
  due_.reset();
  // The last connection to close checkpoints the WAL into the file and removes it.
  sql_.sqlite3_close_v2(db_);
}

std::optional<StoreError> HistoryDatabase::prepareInsert() {
  // OR IGNORE keeps the reading that took a slot first. A later one for the same slot is dropped,
  // and the step still ends in SQLITE_DONE, so insert reports success.
  insert_ = std::make_unique<Statement>(
      sql_, db_,
      "INSERT OR IGNORE INTO readings(slot, date, chip, ssd, battery, fan_count, fans) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (insert_->prepared() != SQLITE_OK) {
    return storeError(sql_, db_, insert_->prepared(), "cannot prepare the history");
  }
  return std::nullopt;
}

// Uses the statement prepared by open. Called by itself it commits on its own; called from the
// overload below it joins that transaction.
std::optional<StoreError> HistoryDatabase::insert(const sensors::MacSensors& snapshot) {
  const std::string fans = encodeIntegers(snapshot.fanRPM);
  Statement& insert = *insert_;
  insert.bind(1, slotOf(snapshot.date));
  insert.bind(2, epochSeconds(snapshot.date));
  insert.bind(3, snapshot.chipCelsius);
  insert.bind(4, snapshot.ssdCelsius);
  insert.bind(5, snapshot.batteryCelsius);
  insert.bind(6, static_cast<std::int64_t>(snapshot.fanRPM.size()));
  insert.bindBlob(7, fans);
  const int code = insert.step();
  // Reset whether or not the step worked: SQLite refuses new bindings on a statement that was
  // stepped and not reset, so the next reading could not be stored.
  insert.reset();
  if (code != SQLITE_DONE) {
    return storeError(sql_, db_, code, "cannot store the reading");
  }
  return std::nullopt;
}

// Stores all the readings or none: a failure returns early, and the destructor of the transaction
// takes back those stored before it. One commit also serves the whole span instead of one for each
// reading.
std::optional<StoreError> HistoryDatabase::insert(std::span<const sensors::MacSensors> snapshots) {
  Transaction transaction(sql_, db_);
  if (transaction.begun() != SQLITE_OK) {
    return storeError(sql_, db_, transaction.begun(), "cannot store the readings");
  }
  for (const sensors::MacSensors& snapshot : snapshots) {
    if (auto failure = insert(snapshot)) {
      return failure;
    }
  }
  if (const int committed = transaction.commit(); committed != SQLITE_OK) {
    return storeError(sql_, db_, committed, "cannot store the readings");
  }
  return std::nullopt;
}

std::optional<StoreError> HistoryDatabase::maintain(Clock::time_point now) {
  const RetentionCutoffs cutoffs = retentionCutoffs(now);
  // Divided by the length of a slot or a minute, the cutoffs in seconds become keys. With
  // 60-second minutes a dropBefore of 7200 becomes 120, and the minutes up to 119 are due.
  const std::int64_t foldBefore = cutoffs.foldBefore / slotLength.count();
  const std::int64_t dropBefore = cutoffs.dropBefore / minuteLength.count();
  // Looking costs two probes of the keys; only work to do takes the write lock.
  if (!due_) {
    due_ = std::make_unique<Statement>(sql_, db_,
                                       "SELECT EXISTS(SELECT 1 FROM readings WHERE slot < ?) OR "
                                       "EXISTS(SELECT 1 FROM minutes WHERE minute < ?)");
  }
  Statement& due = *due_;
  if (due.prepared() != SQLITE_OK) {
    // The code is read before the statement is destroyed. Emptying due_ makes the next call
    // prepare it anew instead of meeting the same failed statement.
    const int prepared = due.prepared();
    due_.reset();
    return storeError(sql_, db_, prepared, "cannot look after the history");
  }
  due.bind(1, foldBefore);
  due.bind(2, dropBefore);
  const int code = due.step();
  // Read before the reset, which gives up the row. The reset in turn ends this statement's read,
  // so that fold does not start its write while an older snapshot is held.
  const bool work = code == SQLITE_ROW && due.integer(0) != 0;
  due.reset();
  if (code != SQLITE_ROW) {
    return storeError(sql_, db_, code, "cannot look after the history");
  }
  if (!work) {
    return std::nullopt;
  }
  return fold(foldBefore, dropBefore);
}

// Folds the old readings into minute rows, then deletes them together with the minutes past their
// own cutoff. One transaction covers it all, so another program never sees a reading missing from
// both tables or held in both, and a failure leaves the history as it was.
std::optional<StoreError> HistoryDatabase::fold(std::int64_t foldBefore, std::int64_t dropBefore) {
  Transaction transaction(sql_, db_);
  if (transaction.begun() != SQLITE_OK) {
    return storeError(sql_, db_, transaction.begun(), "cannot fold the history");
  }
  // Ordered by slot, so that the folder is fed in order of time.
  Statement old(
      sql_, db_,
      std::string("SELECT ") + readingColumns + " FROM readings WHERE slot < ? ORDER BY slot");
  if (old.prepared() != SQLITE_OK) {
    return storeError(sql_, db_, old.prepared(), "cannot fold the history");
  }
  old.bind(1, foldBefore);
  MinuteStatements statements{
      .existing = Statement(
          sql_, db_, std::string("SELECT ") + minuteColumns + " FROM minutes WHERE minute = ?"),
      .store = Statement(sql_, db_,
                         std::string("INSERT OR REPLACE INTO minutes(") + minuteColumns +
                             ", fan_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")};
  for (const Statement* statement : {&statements.existing, &statements.store}) {
    if (statement->prepared() != SQLITE_OK) {
      return storeError(sql_, db_, statement->prepared(), "cannot fold the history");
    }
  }
  std::optional<StoreError> failure;
  // The callback returns nothing, so the first failure is kept in this variable and later minutes
  // are skipped. The loop still runs to its end, and the failure is returned after it.
  RowFolder folder(minuteLength, [this, &statements, &failure](const HistoryRow& minute) {
    if (!failure) {
      failure = storeMinute(statements, minute);
    }
  });
  int code = SQLITE_OK;
  while ((code = old.step()) == SQLITE_ROW) {
    folder.add(readingOf(old));
  }
  if (code != SQLITE_DONE) {
    return storeError(sql_, db_, code, "cannot fold the history");
  }
  // Comes before the test of failure, because the last minute gathered may be stored only now.
  folder.finish();
  if (failure) {
    return failure;
  }
  Statement dropReadings(sql_, db_, "DELETE FROM readings WHERE slot < ?");
  Statement dropMinutes(sql_, db_, "DELETE FROM minutes WHERE minute < ?");
  for (auto* drop : {&dropReadings, &dropMinutes}) {
    if (drop->prepared() != SQLITE_OK) {
      return storeError(sql_, db_, drop->prepared(), "cannot fold the history");
    }
  }
  // The same bound as in the SELECT above, under the same write lock, so the readings deleted are
  // exactly those just folded.
  dropReadings.bind(1, foldBefore);
  // This can also drop a minute stored a moment ago, when a late reading was older than both
  // cutoffs.
  dropMinutes.bind(1, dropBefore);
  for (auto* drop : {&dropReadings, &dropMinutes}) {
    if (const int dropped = drop->step(); dropped != SQLITE_DONE) {
      return storeError(sql_, db_, dropped, "cannot fold the history");
    }
  }
  if (const int committed = transaction.commit(); committed != SQLITE_OK) {
    return storeError(sql_, db_, committed, "cannot fold the history");
  }
  return std::nullopt;
}

// Merges a folded minute with the row already stored for it, if there is one, and replaces that
// row. The read and the write belong together only through the transaction that fold holds.
std::optional<StoreError> HistoryDatabase::storeMinute(MinuteStatements& statements,
                                                       const HistoryRow& folded) {
  const std::int64_t minute = epochSeconds(folded.date) / minuteLength.count();
  // A reading that came in late, or an earlier fold of the same minute: one row holds both.
  RowAccumulator sum;
  Statement& existing = statements.existing;
  existing.bind(1, minute);
  const int found = existing.step();
  if (found == SQLITE_ROW) {
    // The stored row was rounded to tenths and whole revolutions, so a merge starts from those
    // figures and not from the original readings.
    sum.add(minuteOf(existing));
  }
  existing.reset();
  if (found != SQLITE_ROW && found != SQLITE_DONE) {
    return storeError(sql_, db_, found, "cannot fold the history");
  }
  sum.add(folded);
  // The folded row has been added by now, so the accumulator is not empty, which the unchecked
  // dereference relies on.
  const HistoryRow row = *sum.row(folded.date);

  Statement& store = statements.store;
  store.bind(1, minute);
  store.bind(2, row.count);
  int column = 3;
  // Fills parameters 3 to 11 in the order of minuteColumns: min, mean and max of the chip, then of
  // the SSD, then of the battery. An absent value leaves its three cells without a number, which
  // minuteValue reads back as absent.
  for (const auto* value : {&row.chipCelsius, &row.ssdCelsius, &row.batteryCelsius}) {
    for (double Summary::*part : {&Summary::min, &Summary::mean, &Summary::max}) {
      std::optional<std::int64_t> tenths;
      if (*value) {
        tenths = toTenths((**value).*part);
      }
      store.bind(column++, tenths);
    }
  }
  std::vector<std::int64_t> fanValues;
  fanValues.reserve(row.fanRPM.size() * 3);
  // Three numbers for each fan, in the order that minuteOf expects, rounded to whole revolutions:
  // a mean of 1199.6 is stored as 1200.
  for (const Summary& fan : row.fanRPM) {
    fanValues.push_back(std::llround(fan.min));
    fanValues.push_back(std::llround(fan.mean));
    fanValues.push_back(std::llround(fan.max));
  }
  const std::string fans = encodeIntegers(fanValues);
  // The column is 12 here and 13 on the next line, where fan_count takes the number of fans, not
  // of the values in the blob.
  store.bindBlob(column++, fans);
  store.bind(column, static_cast<std::int64_t>(row.fanRPM.size()));
  const int code = store.step();
  store.reset();
  if (code != SQLITE_DONE) {
    return storeError(sql_, db_, code, "cannot fold the history");
  }
  return std::nullopt;
}

// Passes the minute rows and the readings of the range to visit as one list in order of date. An
// error can come after some rows were visited, so a caller that gets one must treat what it
// collected as incomplete.
std::optional<StoreError> HistoryDatabase::forEachRow(
    Clock::time_point from, Clock::time_point to,
    const std::function<void(const HistoryRow&)>& visit) {
  const KeyRange range = keyRange(from, to);
  Statement minutes(sql_, db_,
                    std::string("SELECT ") + minuteColumns +
                        " FROM minutes WHERE minute BETWEEN ? AND ? ORDER BY minute");
  Statement readings(sql_, db_,
                     std::string("SELECT ") + readingColumns +
                         " FROM readings WHERE slot BETWEEN ? AND ? AND date BETWEEN ? AND ? "
                         "ORDER BY slot");
  for (const Statement* statement : {&minutes, &readings}) {
    if (statement->prepared() != SQLITE_OK) {
      return storeError(sql_, db_, statement->prepared(), "cannot read the history");
    }
  }
  minutes.bind(1, range.firstMinute);
  minutes.bind(2, range.lastMinute);
  readings.bind(1, range.firstSlot);
  readings.bind(2, range.lastSlot);
  readings.bind(3, range.fromSeconds);
  readings.bind(4, range.toSeconds);

  // Minute rows are older than the readings but for a reading that came in late: the two
  // ordered lists are merged, not appended.
  int minuteCode = minutes.step();
  int readingCode = readings.step();
  std::optional<HistoryRow> minute;
  std::optional<HistoryRow> reading;
  for (;;) {
    // Each side keeps at most one decoded row waiting and is stepped again only after that row was
    // visited.
    if (!minute && minuteCode == SQLITE_ROW) {
      minute = minuteOf(minutes);
    }
    if (!reading && readingCode == SQLITE_ROW) {
      reading = readingOf(readings);
    }
    if (!minute && !reading) {
      break;
    }
    // On equal dates the minute row goes first. The other branch can rely on a reading: if no
    // minute waits, the test above has ensured one, and if a minute waits, only an earlier reading
    // leads there.
    if (minute && (!reading || minute->date <= reading->date)) {
      visit(*minute);
      minute.reset();
      minuteCode = minutes.step();
    } else {
      visit(*reading);
      reading.reset();
      readingCode = readings.step();
    }
  }
  // SQLITE_DONE on both sides means that the lists were read to their ends. Another code made the
  // loop take a side as finished because of an error.
  for (const int code : {minuteCode, readingCode}) {
    if (code != SQLITE_DONE) {
      return storeError(sql_, db_, code, "cannot read the history");
    }
  }
  return std::nullopt;
}

std::variant<std::size_t, StoreError> HistoryDatabase::mostFans(Clock::time_point from,
                                                                Clock::time_point to) {
  const KeyRange range = keyRange(from, to);
  // max over no rows is NULL, and the outer max of two values is NULL when either is, so each side
  // falls back to 0 by itself. A range without rows therefore gives 0.
  Statement most(sql_, db_,
                 "SELECT max(IFNULL((SELECT max(fan_count) FROM minutes WHERE minute BETWEEN ? "
                 "AND ?), 0), IFNULL((SELECT max(fan_count) FROM readings WHERE slot BETWEEN ? "
                 "AND ? AND date BETWEEN ? AND ?), 0))");
  if (most.prepared() != SQLITE_OK) {
    return storeError(sql_, db_, most.prepared(), "cannot read the history");
  }
  most.bind(1, range.firstMinute);
  most.bind(2, range.lastMinute);
  most.bind(3, range.firstSlot);
  most.bind(4, range.lastSlot);
  most.bind(5, range.fromSeconds);
  most.bind(6, range.toSeconds);
  if (const int code = most.step(); code != SQLITE_ROW) {
    return storeError(sql_, db_, code, "cannot read the history");
  }
  // The clamp keeps a negative cell from becoming a huge size_t.
  return static_cast<std::size_t>(std::max<std::int64_t>(most.integer(0), 0));
}

// Asks the connection itself, so the answer also holds when open was given no cache size and
// SQLite's own setting applies.
std::variant<std::int64_t, StoreError> HistoryDatabase::pageCacheKiB() {
  std::array<std::int64_t, 2> values{};
  const std::array<const char*, 2> pragmas{"PRAGMA cache_size", "PRAGMA page_size"};
  for (std::size_t index = 0; index < pragmas.size(); ++index) {
    Statement read(sql_, db_, pragmas[index]);
    // A failed prepare passes its own code on, so the one test for SQLITE_ROW covers it as well as
    // a failed step.
    const int code = read.prepared() == SQLITE_OK ? read.step() : read.prepared();
    if (code != SQLITE_ROW) {
      return storeError(sql_, db_, code, "cannot read the history's settings");
    }
    values[index] = read.integer(0);
  }
  // A negative size is in KiB, a positive one in pages.
  const auto [size, pageBytes] = values;
  // With pages of 4096 bytes, a size of 500 gives 500 * 4096 / 1024 = 2000 KiB, and a size of
  // -2000 gives 2000 too.
  return size < 0 ? -size : size * pageBytes / 1024;
}

}  // namespace vantorel::history
