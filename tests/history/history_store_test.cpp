// The store on real SQLite files in temporary folders: slots, two recorders at once, the
// fold with a clock of the test's own, an older file opened, damaged files set aside,
// writes that fail and come back, and the file's rights.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/history_database.hpp"
#include "history/history_query.hpp"
#include "history/history_recorder.hpp"
#include "history/history_store.hpp"
#include "history/linux/private_store_files.hpp"
#include "history/linux/user_history.hpp"
#include "history/retention.hpp"
#include "history/sqlite_statement.hpp"
#include "temporary_folder.hpp"
#include "text/internet_date_time.hpp"

namespace vantorel::history {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// A date that does not parse throws here and ends the test, so a typo cannot pass as some other
// time.
Clock::time_point at(const char* text) {
  return text::parseInternetDateTime(text, /*allowFraction=*/true).value();
}

// The SSD and battery values stay absent; tests here vary only the chip and the fans.
sensors::MacSensors reading(Clock::time_point date, std::optional<double> chip,
                            std::vector<std::int64_t> fans = {}) {
  sensors::MacSensors snapshot;
  snapshot.date = date;
  snapshot.chipCelsius = chip;
  snapshot.fanRPM = std::move(fans);
  return snapshot;
}

// Opens the file directly, without HistoryStore and so without its setting aside of damaged files
// or its messages. The folder must exist already. A failure is reported with the store's own
// message and gives null.
std::unique_ptr<HistoryDatabase> openDatabase(const fs::path& file) {
  auto opened = HistoryDatabase::open(file, {});
  if (auto* error = std::get_if<StoreError>(&opened)) {
    ADD_FAILURE() << error->message;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<HistoryDatabase>>(opened));
}

std::vector<HistoryRow> allRows(HistoryDatabase& db) {
  // From the epoch to 2100 covers the dates used in these tests. No resolution is given, so
  // readings and minute rows come back as they are stored, in one list ordered by time.
  auto rows = queryHistory(db, {.from = fromEpochSeconds(0), .to = at("2100-01-01T00:00:00Z")});
  EXPECT_TRUE(std::holds_alternative<std::vector<HistoryRow>>(rows));
  return std::get<std::vector<HistoryRow>>(rows);
}

// Reads the whole file for comparing it before and after; a file that cannot be opened gives an
// empty string.
std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A raw connection for what the store itself would never write.
class RawConnection {
 public:
  // Uses the same loaded SQLite library as the store. The file is created when absent, its folder
  // is not.
  explicit RawConnection(const fs::path& file) : sql_(*sqliteLibrary()) {
    sql_.sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  ~RawConnection() { sql_.sqlite3_close_v2(db_); }
  // A copy would close the same connection twice.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void run(const char* text) { ASSERT_EQ(execute(sql_, db_, text), SQLITE_OK) << text; }
  std::int64_t number(const char* text) {
    Statement statement(sql_, db_, text);
    EXPECT_EQ(statement.step(), SQLITE_ROW) << text;
    return statement.integer(0);
  }

 private:
  const SqliteLibrary& sql_;
  sqlite3* db_ = nullptr;
};

// Collects what the store tells the user, so tests can check both the words and how often they are
// said.
struct Lines {
  std::vector<std::string> said;
  Say say() {
    // The callback keeps a pointer to this object, so it must stay in place and outlive every
    // store that was given it. The text is copied because a view need not stay valid after the
    // call.
    return [this](std::string_view line) { said.emplace_back(line); };
  }
};

// The settings carry a callback into `lines`, which must therefore live longer than the store. The
// integrity check is on, as the tests with damaged files need it.
HistoryStore::Settings settingsFor(const fs::path& file, Lines& lines) {
  return {.file = file,
          .files = std::make_shared<linux_backend::PrivateStoreFiles>(),
          .say = lines.say(),
          .options = {.create = true, .checkIntegrity = true}};
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder_;
  // Must be declared after folder_, because members are initialised in that order. Neither of the
  // two folders below the temporary one exists yet; the store, or the test itself, has to make
  // them.
  fs::path file_ = folder_.path() / "state" / "vantorel-sensors" / "history.sqlite3";
  Lines lines_;
};

// Slots are five seconds long: 05:06:05.2 and 05:06:09.2 share one, 05:06:10.2 is in the next. A
// reading for a slot already taken is no failure; it is just not stored.
TEST_F(HistoryStoreTest, FirstReadingOfASlotWinsAndAbsentStaysNull) {
  HistoryStore store(settingsFor(file_, lines_));
  const Clock::time_point now = at("2025-03-04T05:06:05.2Z");
  EXPECT_FALSE(store.record(reading(now, 50.5, {1200, 1300}), now));
  EXPECT_FALSE(store.record(reading(now + std::chrono::seconds{4}, 99.0), now));  // same slot
  EXPECT_FALSE(store.record(reading(now + std::chrono::seconds{5}, std::nullopt), now));

  // Opened while the store still has the file open, as a second program would.
  const auto db = openDatabase(file_);
  const std::vector<HistoryRow> rows = allRows(*db);
  ASSERT_THAT(rows, SizeIs(2));
  // The fraction of the second is not kept.
  EXPECT_EQ(rows[0].date, at("2025-03-04T05:06:05Z"));
  EXPECT_EQ(rows[0].chipCelsius->mean, 50.5);
  ASSERT_THAT(rows[0].fanRPM, SizeIs(2));
  EXPECT_EQ(rows[0].fanRPM[1].mean, 1300);
  EXPECT_FALSE(rows[1].chipCelsius.has_value());
  EXPECT_TRUE(rows[1].fanRPM.empty());

  RawConnection raw(file_);
  // Looks at the columns themselves, since a zero written for an absent value would be lost data
  // that no query could tell from a real reading.
  EXPECT_EQ(raw.number("SELECT count(*) FROM readings WHERE chip IS NULL AND ssd IS NULL"), 1);
  EXPECT_EQ(raw.number("SELECT count(*) FROM readings WHERE chip = 0"), 0);
  EXPECT_EQ(raw.number("PRAGMA user_version"), 2);
  EXPECT_EQ(raw.number("SELECT journal_mode = 'wal' FROM pragma_journal_mode"), 1);
  EXPECT_THAT(lines_.said, ::testing::IsEmpty());
}

// Each thread has its own store and so its own connection, which is how two programs would share
// the file.
TEST_F(HistoryStoreTest, TwoRecordersAtOnceStoreOneRowPerSlot) {
  constexpr int slots = 300;
  const Clock::time_point start = at("2025-03-04T00:00:00Z");
  const auto recordAll = [&](double chip) {
    // Local to the thread, so the two recorders do not write to one vector without a lock.
    Lines lines;
    HistoryStore store(settingsFor(file_, lines));
    for (int slot = 0; slot < slots; ++slot) {
      // The recorders write 1 s and 2 s into the same five-second slot, so they compete for each
      // of the 300 slots with dates and values that differ.
      const auto date = start + slotLength * slot + std::chrono::seconds{chip > 50 ? 1 : 2};
      if (auto failure = store.record(reading(date, chip), date)) {
        ADD_FAILURE() << failure->message;
        return;
      }
    }
  };
  std::thread first(recordAll, 40.0);
  std::thread second(recordAll, 60.0);
  first.join();
  second.join();

  const auto db = openDatabase(file_);
  const std::vector<HistoryRow> rows = allRows(*db);
  ASSERT_THAT(rows, SizeIs(slots));
  for (std::size_t index = 0; index < rows.size(); ++index) {
    // One row per slot with no gap. Which recorder won a slot is a matter of timing, so either
    // value is right.
    EXPECT_EQ(slotOf(rows[index].date), slotOf(start) + static_cast<std::int64_t>(index));
    const double chip = rows[index].chipCelsius->mean;
    EXPECT_TRUE(chip == 40.0 || chip == 60.0) << chip;
  }
}

// Programs opening one new file at the same moment: each switches it to WAL, which
// takes the write lock from within a read, where SQLite does not wait on its own. None
// may fail to open it.
TEST_F(HistoryStoreTest, ProgramsOpeningOneNewFileAtOnceAllOpenIt) {
  constexpr int rounds = 50;
  constexpr int programs = 6;
  // A file is switched to WAL only once, so every round needs a new one; many rounds give the
  // threads more chances to collide.
  for (int round = 0; round < rounds; ++round) {
    const fs::path file = folder_.path() / ("new-" + std::to_string(round) + ".sqlite3");
    std::ofstream{file};  // empty, as the store's files make it before SQLite opens it
    // A starting gate: each thread counts itself in and spins until the last one has arrived, so
    // that all of them open the file at nearly the same moment.
    std::atomic<int> waiting{programs};
    std::vector<std::thread> openers;
    for (int program = 0; program < programs; ++program) {
      // Capturing by reference is sound because all threads are joined before the round's
      // variables go out of scope.
      openers.emplace_back([&] {
        --waiting;
        while (waiting > 0) {
          std::this_thread::yield();
        }
        auto opened = HistoryDatabase::open(file, {});
        if (auto* error = std::get_if<StoreError>(&opened)) {
          ADD_FAILURE() << "round " << round << ": " << error->message;
        }
      });
    }
    for (auto& opener : openers) {
      opener.join();
    }
  }
}

// With now at 12:00:30 on 10 March, the cutoff for folding is 12:00:00 on 8 March. The twelve
// readings start at 11:50:00, exactly on a minute, and the recent one is from 12:05:30, so it
// stays as it is.
TEST_F(HistoryStoreTest, OldReadingsFoldIntoMinutesAndOldMinutesGo) {
  const auto db = openDatabase(folder_.path() / "plain.sqlite3");
  const Clock::time_point now = at("2025-03-10T12:00:30Z");
  const Clock::time_point oldMinute =
      now - foldAge - std::chrono::minutes{10} - std::chrono::seconds{30};
  // Twelve readings of one minute 48 h 10 min ago; one reading inside the 48 hours.
  for (int slot = 0; slot < 12; ++slot) {
    const std::optional<double> chip =
        slot == 3 ? std::nullopt : std::optional<double>(40.0 + slot);
    ASSERT_FALSE(db->insert(reading(oldMinute + slotLength * slot, chip, {1000 + 10 * slot})));
  }
  const Clock::time_point recent = now - foldAge + std::chrono::minutes{5};
  ASSERT_FALSE(db->insert(reading(recent, 70.0)));
  // A minute row from before the 400 days, as a long-unused file would hold.
  RawConnection raw(folder_.path() / "plain.sqlite3");
  raw.run(
      "INSERT INTO minutes(minute, count, chip_min, chip_mean, chip_max, fan_count, fans) "
      "VALUES (1000, 1, 400, 400, 400, 0, x'')");

  ASSERT_FALSE(db->maintain(now));
  // The range asked for starts at the epoch, so the ancient minute row would show up as a third
  // row had it not been dropped.
  std::vector<HistoryRow> rows = allRows(*db);
  ASSERT_THAT(rows, SizeIs(2));
  const HistoryRow& minute = rows[0];
  EXPECT_EQ(minute.date, at("2025-03-08T11:50:00Z"));
  EXPECT_EQ(minute.count, 12);
  // 40…51 without 43: the absent one is not a zero.
  EXPECT_EQ(minute.chipCelsius, (Summary{.min = 40, .mean = 45.7, .max = 51}));
  ASSERT_THAT(minute.fanRPM, SizeIs(1));
  // The speeds run from 1000 to 1110 in steps of 10, so their mean is 1055.
  EXPECT_EQ(minute.fanRPM[0], (Summary{.min = 1000, .mean = 1055, .max = 1110}));
  EXPECT_EQ(rows[1].date, fromEpochSeconds(epochSeconds(recent)));
  // Folding also removes the twelve readings it has summed up; left in place, they would be
  // counted again at the next fold.
  EXPECT_EQ(raw.number("SELECT count(*) FROM readings"), 1);

  // A reading of that minute that arrives late is merged into its row at the next fold.
  ASSERT_FALSE(db->insert(reading(oldMinute + std::chrono::seconds{59}, 100.0, {2000, 5})));
  ASSERT_FALSE(db->maintain(now));
  rows = allRows(*db);
  ASSERT_THAT(rows, SizeIs(2));
  // The new reading is added to the existing minute: 12 + 1 readings, a new maximum, and a second
  // fan known from this reading alone.
  EXPECT_EQ(rows[0].count, 13);
  EXPECT_EQ(rows[0].chipCelsius->max, 100);
  ASSERT_THAT(rows[0].fanRPM, SizeIs(2));
  EXPECT_EQ(rows[0].fanRPM[1], (Summary{.min = 5, .mean = 5, .max = 5}));

  // Nothing left to do: maintenance changes nothing.
  ASSERT_FALSE(db->maintain(now));
  // Running maintenance again must not count a minute twice or shift its mean by rounding it anew.
  EXPECT_EQ(allRows(*db), rows);
  // 400 days on, the minute row goes too.
  ASSERT_FALSE(db->maintain(now + keepMinutesFor));
  EXPECT_EQ(raw.number("SELECT count(*) FROM minutes"), 0);
}

TEST_F(HistoryStoreTest, TheUsersStoreKeepsFewPagesAndStillFoldsDaysAtOnce) {
  // The variable is needed only while the store is built, and is removed right after so that later
  // tests do not inherit it. The path that results is the same as file_, which the raw connection
  // below relies on.
  ASSERT_EQ(::setenv("XDG_STATE_HOME", (folder_.path() / "state").c_str(), 1), 0);
  const auto store = linux_backend::userHistoryStore(lines_.say(), /*checkIntegrity=*/true);
  ::unsetenv("XDG_STATE_HOME");
  const Clock::time_point now = at("2025-03-10T12:00:00Z");
  // The pointer is borrowed: the store owns the database, so it has to outlive `db`.
  auto opened = store->database(now);
  ASSERT_TRUE(std::holds_alternative<HistoryDatabase*>(opened));
  HistoryDatabase& db = *std::get<HistoryDatabase*>(opened);
  const auto limit = db.pageCacheKiB();
  // A database opened with default options serves as the measure, to show that the user's store
  // really lowers the limit.
  const auto ownLimit = openDatabase(folder_.path() / "plain.sqlite3")->pageCacheKiB();
  ASSERT_TRUE(std::holds_alternative<std::int64_t>(limit));
  ASSERT_TRUE(std::holds_alternative<std::int64_t>(ownLimit));
  EXPECT_LE(std::get<std::int64_t>(limit), 256);
  EXPECT_LT(std::get<std::int64_t>(limit), std::get<std::int64_t>(ownLimit));

  // Three days of readings unfolded, as a file left a day without a recorder holds: the
  // first reading stored folds a whole day in one transaction, far more pages than the
  // cache keeps, and nothing of it is lost.
  const auto days = std::chrono::days{3};
  std::vector<sensors::MacSensors> readings;
  // One reading per slot for three days makes 51840.
  for (auto date = now - days; date < now; date += slotLength) {
    readings.push_back(reading(date, 50.0, {1200, 1300}));
  }
  ASSERT_FALSE(db.insert(readings));
  ASSERT_FALSE(store->record(reading(now, 60.0), now));
  RawConnection raw(file_);
  // Of the 72 hours, 24 are older than the folding age, which makes 1440 minutes. As now is a full
  // minute, the cutoff falls between two rows.
  const auto foldedMinutes = std::chrono::duration_cast<std::chrono::minutes>(days - foldAge);
  EXPECT_EQ(raw.number("SELECT count(*) FROM minutes"), foldedMinutes.count());
  // Twelve slots to a minute: 1440 * 12 = 17280 readings must be accounted for in the counts.
  EXPECT_EQ(raw.number("SELECT sum(count) FROM minutes"),
            foldedMinutes.count() * (minuteLength / slotLength));
  // 48 hours of slots are 34560 readings, plus the one just recorded.
  EXPECT_EQ(raw.number("SELECT count(*) FROM readings"), foldAge / slotLength + 1);
}

// The chip reads 40 for the first ten minutes and 60 for the next ten, so a row that took in
// readings of the wrong half would have a mean in between.
TEST_F(HistoryStoreTest, QueriesAtACoarserResolutionFoldTheRows) {
  const auto db = openDatabase(folder_.path() / "plain.sqlite3");
  const Clock::time_point start = at("2025-03-04T05:00:00Z");
  for (int slot = 0; slot < 240; ++slot) {  // twenty minutes
    ASSERT_FALSE(db->insert(reading(start + slotLength * slot, slot < 120 ? 40.0 : 60.0)));
  }
  auto result = queryHistory(*db, {.from = start + std::chrono::minutes{5},
                                   .to = start + std::chrono::minutes{15},
                                   .resolution = std::chrono::minutes{10}});
  const auto& rows = std::get<std::vector<HistoryRow>>(result);
  ASSERT_THAT(rows, SizeIs(2));
  // Rows are aligned to the resolution and not to the start of the range, so the first is dated
  // 05:00 although its readings begin at 05:05.
  EXPECT_EQ(rows[0].date, start);
  EXPECT_EQ(rows[0].count, 60);  // from 05:05 on
  EXPECT_EQ(rows[0].chipCelsius, (Summary{.min = 40, .mean = 40, .max = 40}));
  EXPECT_EQ(rows[1].count, 61);  // to 05:15, both ends included
  EXPECT_EQ(rows[1].chipCelsius->mean, 60);
}

TEST_F(HistoryStoreTest, AnOlderFileIsMigratedWithoutLoss) {
  fs::create_directories(file_.parent_path());
  {
    // The inner block closes this connection before the store opens the file. Version 1 kept the
    // fans as decimal text with commas; the slot is the date divided by five, 1740820000 / 5 =
    // 348164000.
    RawConnection raw(file_);
    raw.run(
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE readings(slot INTEGER PRIMARY KEY, date INTEGER NOT NULL, chip REAL,"
        " ssd REAL, battery REAL, fans TEXT NOT NULL);"
        "INSERT INTO readings VALUES (348164000, 1740820000, 51.5, NULL, 30.0, '2150,2210');"
        "INSERT INTO readings VALUES (348164001, 1740820005, NULL, 40.0, NULL, '');"
        "PRAGMA user_version = 1;");
  }
  const auto db = openDatabase(file_);
  const std::vector<HistoryRow> rows = allRows(*db);
  // The two rows between them have each temperature present and absent, and fans both listed and
  // empty, so a migration that turned NULL into zero would be caught.
  ASSERT_THAT(rows, SizeIs(2));
  EXPECT_EQ(rows[0].date, fromEpochSeconds(1740820000));
  EXPECT_EQ(rows[0].chipCelsius->mean, 51.5);
  EXPECT_FALSE(rows[0].ssdCelsius.has_value());
  EXPECT_EQ(rows[0].batteryCelsius->mean, 30.0);
  ASSERT_THAT(rows[0].fanRPM, SizeIs(2));
  EXPECT_EQ(rows[0].fanRPM[1].mean, 2210);
  EXPECT_EQ(rows[1].ssdCelsius->mean, 40.0);
  EXPECT_TRUE(rows[1].fanRPM.empty());
  // And it is a file of today's layout: a new reading goes in next to them.
  ASSERT_FALSE(db->insert(reading(fromEpochSeconds(1740820010), 52.0, {2000})));
  // 1740820010 falls in the slot after the two migrated ones, so it adds a row instead of being
  // passed over.
  EXPECT_THAT(allRows(*db), SizeIs(3));
  RawConnection raw(file_);
  EXPECT_EQ(raw.number("PRAGMA user_version"), 2);
}

TEST_F(HistoryStoreTest, ANewerFileIsLeftAsItIs) {
  fs::create_directories(file_.parent_path());
  { RawConnection(file_).run("CREATE TABLE future(x); PRAGMA user_version = 7;"); }
  // Taken after the raw connection has closed, so the file is complete at this point.
  const std::string before = fileBytes(file_);
  HistoryStore store(settingsFor(file_, lines_));
  const auto failure = store.record(reading(at("2025-03-04T05:06:05Z"), 50.0), Clock::now());
  ASSERT_TRUE(failure.has_value());
  // The caller is told that the format is newer, which is a different case from damage: a good
  // file must not be set aside.
  EXPECT_EQ(failure->problem, StoreProblem::newerFormat);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary file.
  EXPECT_TRUE(fileBytes(file_) == before);
  // One entry in the folder: no copy set aside, no new database and no side files left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()),
            1);
}

// Writes a store of a few hundred readings, so that it spans many pages.
void writeSomeReadings(const fs::path& file) {
  // The connection closes when the function returns. As the last one on the file, it makes SQLite
  // move the write-ahead log into the main file, so the damage done afterwards hits the real data.
  const auto db = openDatabase(file);
  for (int slot = 0; slot < 2000; ++slot) {
    ASSERT_FALSE(db->insert(reading(fromEpochSeconds(1740000000 + 5 * slot), 40.0 + slot % 30,
                                    {1000 + slot, 2000 + slot})));
  }
}

TEST_F(HistoryStoreTest, ADamagedFileIsSetAsideAndANewOneStarted) {
  // Each case writes its own kind of damaged file; the checks that follow are the same for all of
  // them.
  const struct {
    const char* name;
    void (*damage)(const fs::path&);
  } cases[] = {
      {"not a database",
       [](const fs::path& file) { std::ofstream(file) << std::string(8192, 'x'); }},
      {"cut short",
       [](const fs::path& file) {
         writeSomeReadings(file);
         // The start of the file stays intact, so it still looks like a database, but pages it
         // refers to are gone.
         fs::resize_file(file, fs::file_size(file) / 3);
       }},
      {"a page overwritten",
       [](const fs::path& file) {
         writeSomeReadings(file);
         // Opened for reading as well as writing, since an output stream alone would empty the
         // file first.
         std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
         // The third page is a leaf of the readings; its header is now garbage.
         bytes.seekp(4096 * 2);
         bytes << std::string(64, '\x7f');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case: all use the same time, so the names of the files set aside would
    // otherwise be the same.
    testing::TemporaryFolder folder;
    const fs::path file = folder.path() / "history.sqlite3";
    c.damage(file);
    const std::string damaged = fileBytes(file);
    Lines lines;
    HistoryStore store(settingsFor(file, lines));
    // This time appears in the name of the file set aside, as 20250304T050607Z.
    const Clock::time_point now = at("2025-03-04T05:06:07Z");
    EXPECT_FALSE(store.record(reading(now, 50.0), now));
    // The second reading goes into the new file without a further message, so the user hears about
    // the damage once.
    EXPECT_FALSE(store.record(reading(now + slotLength, 51.0), now));

    ASSERT_THAT(lines.said, SizeIs(1));
    EXPECT_THAT(lines.said[0], HasSubstr("history.sqlite3.damaged-20250304T050607Z"));
    // The old file is kept byte for byte, so what can still be read from it is not lost.
    EXPECT_TRUE(fileBytes(folder.path() / "history.sqlite3.damaged-20250304T050607Z") == damaged);
    const auto db = openDatabase(file);
    EXPECT_THAT(allRows(*db), SizeIs(2));
  }
}

// Starts with a file and folder that others may read, to show that existing rights are tightened
// and not only those of new files set.
TEST_F(HistoryStoreTest, FolderAndFileArePrivate) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_).close();
  fs::permissions(file_, fs::perms(0644));
  fs::permissions(file_.parent_path(), fs::perms(0755));
  HistoryStore store(settingsFor(file_, lines_));
  ASSERT_FALSE(store.record(reading(at("2025-03-04T05:06:07Z"), 50.0), Clock::now()));
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(file_.parent_path()).permissions(), fs::perms(0700));
  // SQLite gives the log the rights of the main file. The store is still open here; closing the
  // last connection would remove the log.
  EXPECT_EQ(fs::status(file_.string() + "-wal").permissions(), fs::perms(0600));

  // A folder made from nothing is private from the start, its parents too.
  const fs::path fresh = folder_.path() / "new" / "state" / "vantorel-sensors" / "h.sqlite3";
  // Prepares the path without opening a database: the folders and the file itself are made by this
  // call.
  ASSERT_FALSE(linux_backend::PrivateStoreFiles().prepare(fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(fresh.parent_path()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folder_.path() / "new").permissions(), fs::perms(0700));
}

// Recording that cannot write pauses with one line and resumes with one more; the
// readings in between are not stored, the ones around them are.
class RecorderPause : public HistoryStoreTest {
 protected:
  // Records five readings: one before the block, three during it and one after. Returns the rows
  // found in the file at the end, so each test can state which readings survived its kind of
  // failure.
  std::vector<HistoryRow> recordAround(const std::function<void()>& block,
                                       const std::function<void()>& unblock) {
    Lines lines;
    auto store = std::make_unique<HistoryStore>(settingsFor(file_, lines));
    Clock::time_point now = at("2025-03-04T05:06:07Z");
    std::vector<HistoryRow> rows;
    {
      // The recorder owns the store, but its clock refers to the local `now`. The inner block ends
      // the recorder before the messages are checked and the file is read.
      HistoryRecorder recorder(std::move(store), lines.say(), [&now] { return now; });
      const auto next = [&] {
        // Each reading moves on by one slot; within the same slot it would be passed over and the
        // count of rows would prove nothing.
        now += slotLength;
        recorder.record(reading(now, 50.0));
        // Flushing after each reading ties its outcome to the state of the disk at that step,
        // before the disk is blocked or released.
        recorder.flush();
      };
      next();
      block();
      next();
      next();
      next();
      unblock();
      next();
    }
    // Three readings fail but only the first is announced, so there are two lines in all: paused
    // and resumed.
    EXPECT_THAT(lines.said, SizeIs(2));
    // Keeps the indexing below in range when the size check above has failed, as that check does
    // not end the function.
    if (lines.said.size() == 2) {
      EXPECT_THAT(lines.said[0], HasSubstr("history recording paused: "));
      EXPECT_EQ(lines.said[1], "history recording resumed");
    }
    const auto db = openDatabase(file_);
    return allRows(*db);
  }
};

TEST_F(RecorderPause, WhenTheDiskIsFull) {
  // The file-size limit stands in for a full disk: every write past it fails.
  std::signal(SIGXFSZ, SIG_IGN);
  // By default the signal sent for a write past the limit would end the process; once ignored, the
  // write just returns an error. The present limit is saved so that it can be put back.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto rows = recordAround(
      [] {
        // Only the soft limit drops to zero. The hard limit stays open, since a process without
        // privileges could not raise it again afterwards.
        rlimit none{.rlim_cur = 0, .rlim_max = RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &none);
      },
      [&old] { ::setrlimit(RLIMIT_FSIZE, &old); });
  // The readings before and after the block; the three in between are not stored later.
  EXPECT_THAT(rows, SizeIs(2));
}

TEST_F(RecorderPause, WhenTheFolderCannotBeWritten) {
  // A file where the folder should be blocks the store for every user, root included.
  const fs::path folder = file_.parent_path();
  // Blocking removes the database along with its folder and puts a plain file in its place.
  // Unblocking only removes that file, so the store has to make the folder and the database anew
  // when it resumes.
  const auto rows = recordAround(
      [&] {
        fs::remove_all(folder);
        std::ofstream(folder).close();
      },
      [&] { fs::remove(folder); });
  EXPECT_THAT(rows, SizeIs(1));  // the first file went with its folder
}

}  // namespace
}  // namespace vantorel::history
