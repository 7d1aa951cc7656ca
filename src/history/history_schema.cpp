#include "history/history_schema.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "history/value_coding.hpp"

namespace vantorel::history {
namespace {

// Dates in seconds since the epoch. A reading's slot is its date over the slot length: the
// primary key, so that a second recorder's reading of the same slot is ignored. A minute
// row's key is its start over 60; its temperatures are in tenths of a degree.
constexpr const char* createTables = R"sql(
CREATE TABLE readings(
  slot INTEGER PRIMARY KEY,
  date INTEGER NOT NULL,
  chip REAL,
  ssd REAL,
  battery REAL,
  fan_count INTEGER NOT NULL,
  fans BLOB NOT NULL
);
CREATE TABLE minutes(
  minute INTEGER PRIMARY KEY,
  count INTEGER NOT NULL,
  chip_min INTEGER, chip_mean INTEGER, chip_max INTEGER,
  ssd_min INTEGER, ssd_mean INTEGER, ssd_max INTEGER,
  battery_min INTEGER, battery_mean INTEGER, battery_max INTEGER,
  fan_count INTEGER NOT NULL,
  fans BLOB NOT NULL
);
)sql";

// Version 1's fans: "2150,2210"; a part that is not a number is left out, so that the
// rest of the reading survives.
std::vector<std::int64_t> fansOfText(std::string_view text) {
  std::vector<std::int64_t> fans;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error == std::errc{} && end == part.data() + part.size()) {
      fans.push_back(value);
    }
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return fans;
}

std::optional<StoreError> createSchema(const SqliteLibrary& sql, sqlite3* db) {
  // Version 0 is also every other program's database: one with tables of its own is not
  // ours to write into.
  Statement tables(sql, db, "SELECT count(*) FROM sqlite_schema");
  if (tables.prepared() != SQLITE_OK) {
    return storeError(sql, db, tables.prepared(), "cannot set up the history file");
  }
  if (const int code = tables.step(); code != SQLITE_ROW) {
    return storeError(sql, db, code, "cannot set up the history file");
  }
  if (tables.integer(0) != 0) {
    return StoreError{.problem = StoreProblem::damaged,
                      .message = "the history file holds another program's tables"};
  }
  if (const int code = execute(sql, db, createTables); code != SQLITE_OK) {
    return storeError(sql, db, code, "cannot set up the history file");
  }
  return std::nullopt;
}

std::optional<StoreError> migrateFromVersion1(const SqliteLibrary& sql, sqlite3* db) {
  if (const int code = execute(sql, db, "ALTER TABLE readings RENAME TO readings_1");
      code != SQLITE_OK) {
    return storeError(sql, db, code, "cannot migrate the history file");
  }
  if (const int code = execute(sql, db, createTables); code != SQLITE_OK) {
    return storeError(sql, db, code, "cannot migrate the history file");
  }
  Statement select(sql, db, "SELECT slot, date, chip, ssd, battery, fans FROM readings_1");
  Statement insert(sql, db,
                   "INSERT OR IGNORE INTO readings(slot, date, chip, ssd, battery, fan_count, "
                   "fans) VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (select.prepared() != SQLITE_OK || insert.prepared() != SQLITE_OK) {
    return storeError(sql, db,
                      select.prepared() != SQLITE_OK ? select.prepared() : insert.prepared(),
                      "cannot migrate the history file");
  }
  int code = SQLITE_OK;
  while ((code = select.step()) == SQLITE_ROW) {
    const std::vector<std::int64_t> fans = fansOfText(select.text(5));
    const std::string blob = encodeIntegers(fans);
    insert.bind(1, select.integer(0));
    insert.bind(2, select.integer(1));
    insert.bind(3, select.optionalReal(2));
    insert.bind(4, select.optionalReal(3));
    insert.bind(5, select.optionalReal(4));
    insert.bind(6, static_cast<std::int64_t>(fans.size()));
    insert.bindBlob(7, blob);
    const int inserted = insert.step();
    insert.reset();
    if (inserted != SQLITE_DONE) {
      return storeError(sql, db, inserted, "cannot migrate the history file");
    }
  }
  if (code != SQLITE_DONE) {
    return storeError(sql, db, code, "cannot migrate the history file");
  }
  if (const int dropped = execute(sql, db, "DROP TABLE readings_1"); dropped != SQLITE_OK) {
    return storeError(sql, db, dropped, "cannot migrate the history file");
  }
  return std::nullopt;
}

}  // namespace

StoreError newerFormatError(int version) {
  return {.problem = StoreProblem::newerFormat,
          .message = "the history file has format " + std::to_string(version) +
                     ", newer than this program's " + std::to_string(currentSchemaVersion) +
                     "; it is left as it is"};
}

std::optional<StoreError> upgradeSchema(const SqliteLibrary& sql, sqlite3* db, int version) {
  if (version == currentSchemaVersion) {
    return std::nullopt;
  }
  if (version > currentSchemaVersion) {
    return newerFormatError(version);
  }
  // One writer at a time; a second program opening the same new file waits here and
  // then finds it done.
  if (const int code = execute(sql, db, "BEGIN IMMEDIATE"); code != SQLITE_OK) {
    return storeError(sql, db, code, "cannot set up the history file");
  }
  std::optional<StoreError> failure;
  // Read again under the lock: another program may have set the file up meanwhile.
  int found = version;
  {
    Statement current(sql, db, "PRAGMA user_version");
    if (current.prepared() == SQLITE_OK && current.step() == SQLITE_ROW) {
      found = static_cast<int>(current.integer(0));
    }
  }
  if (found == 0) {
    failure = createSchema(sql, db);
  } else if (found == 1) {
    failure = migrateFromVersion1(sql, db);
  } else if (found > currentSchemaVersion) {
    failure = upgradeSchema(sql, db, found);  // a newer program was first, after all
  } else if (found < 0) {
    failure = StoreError{.problem = StoreProblem::damaged,
                         .message = "the history file has no format this program knows"};
  }
  if (!failure && found != currentSchemaVersion) {
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(currentSchemaVersion);
    if (const int code = execute(sql, db, setVersion.c_str()); code != SQLITE_OK) {
      failure = storeError(sql, db, code, "cannot set up the history file");
    }
  }
  if (failure) {
    execute(sql, db, "ROLLBACK");
    return failure;
  }
  if (const int code = execute(sql, db, "COMMIT"); code != SQLITE_OK) {
    execute(sql, db, "ROLLBACK");
    return storeError(sql, db, code, "cannot set up the history file");
  }
  return std::nullopt;
}

}  // namespace vantorel::history
