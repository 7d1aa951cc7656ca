// `vantorel-sensorsctl record` and `history` as a user runs them: over a fixture machine,
// with the history under a temporary XDG_STATE_HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/history_database.hpp"
#include "history/retention.hpp"
#include "program_run.hpp"
#include "sensors/snapshot_json.hpp"
#include "temporary_folder.hpp"
#include "text_lines.hpp"

namespace vantorel::history {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using vantorel::testing::lines;

// Each test gets its own temporary state folder, so no test sees another's history. Tests reach
// the store in two ways: through the built program, as a user would, or by writing rows with
// HistoryDatabase and then reading them back through the program.
class CtlHistory : public ::testing::Test {
 protected:
  // Both environment variables are set through env, so they apply to the child alone. The paths
  // are in single quotes, while the arguments are appended bare so that one string can carry
  // several words.
  testing::ProgramRun ctl(const std::string& arguments) const {
    return testing::runProgram("env XDG_STATE_HOME='" + state_.path().string() +
                               "' VANTOREL_SENSORS_SYSFS_ROOT='" VANTOREL_FIXTURES_DIR
                               "/sysfs/apple-laptop' '" VANTOREL_BUILD_BIN_DIR
                               "/vantorel-sensorsctl' " +
                               arguments);
  }
  // Has to match the path the program derives from XDG_STATE_HOME, since tests damage, remove or
  // look for the file here.
  fs::path file() const { return state_.path() / "vantorel-sensors" / "history.sqlite3"; }

  // Readings of the last few minutes, with gaps and absent values, written as a recorder
  // would.
  void storeReadings(const std::vector<sensors::MacSensors>& readings) const {
    // SQLite creates a missing file but not its folders.
    fs::create_directories(file().parent_path());
    auto opened = HistoryDatabase::open(file(), {});
    auto& db = *std::get<std::unique_ptr<HistoryDatabase>>(opened);
    for (const auto& snapshot : readings) {
      // A failed assertion leaves this helper only; the calling test goes on. The connection
      // closes on return, before the program opens the file.
      ASSERT_FALSE(db.insert(snapshot));
    }
  }

  testing::TemporaryFolder state_;
};

// Both commands read the same fixture, so their values must agree. The dates are not compared,
// because the two runs may fall in different seconds.
TEST_F(CtlHistory, RecordStoresWhatSnapshotReads) {
  const auto snapshot = ctl("snapshot");
  const auto record = ctl("record");
  EXPECT_EQ(record.status, 0) << record.err;
  EXPECT_THAT(record.out, IsEmpty());
  EXPECT_THAT(record.err, IsEmpty());

  const auto history = ctl("history --format jsonl");
  EXPECT_EQ(history.status, 0) << history.err;
  const auto stored = lines(history.out);
  ASSERT_EQ(stored.size(), 1U);
  const auto read = sensors::decodeSnapshot(stored[0]);
  const auto expected = sensors::decodeSnapshot(snapshot.out);
  ASSERT_TRUE(read && expected);
  // What the store keeps of the snapshot: the date and the chip, SSD, battery and fans.
  EXPECT_EQ(read->chipCelsius, expected->chipCelsius);
  EXPECT_EQ(read->ssdCelsius, expected->ssdCelsius);
  EXPECT_EQ(read->batteryCelsius, expected->batteryCelsius);
  EXPECT_EQ(read->fanRPM, expected->fanRPM);
  // The CPU value is not among the columns kept, so it must come back absent rather than as zero.
  EXPECT_FALSE(read->cpuCelsius.has_value());
}

TEST_F(CtlHistory, CsvAndJsonLinesOfTheSameRows) {
  // Taken once, so the three dates keep exact distances. The program uses its own, slightly later
  // clock; the minutes between each reading and the nearest limit absorb that.
  const Clock::time_point now = Clock::now();
  const auto date = [&](int minutesAgo) {
    // Cut to whole seconds, which is what the store keeps; otherwise the comparison of whole
    // snapshots below would fail on the fraction.
    return fromEpochSeconds(epochSeconds(now - std::chrono::minutes{minutesAgo}));
  };
  std::vector<sensors::MacSensors> readings(3);
  readings[0].date = date(90);
  readings[0].chipCelsius = 50.5;
  readings[0].fanRPM = {1200};
  readings[1].date = date(30);
  readings[1].ssdCelsius = 41.0;
  readings[1].fanRPM = {1300, 900};
  readings[2].date = date(3);
  readings[2].batteryCelsius = 29.9;
  storeReadings(readings);

  const auto csv = ctl("history --since 1h");
  EXPECT_EQ(csv.status, 0) << csv.err;
  const auto rows = lines(csv.out);
  // The header and the readings of 30 and 3 minutes ago; the one of 90 minutes ago is outside the
  // hour.
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0], "date,chipCelsius,ssdCelsius,batteryCelsius,fan1RPM,fan2RPM");
  EXPECT_EQ(rows[1], *sensors::formatInternetDate(readings[1].date) + ",,41.0,,1300,900");
  // This reading has no fans, yet it gets two empty cells because another row in the range has
  // two.
  EXPECT_EQ(rows[2], *sensors::formatInternetDate(readings[2].date) + ",,,29.9,,");

  // Both limits count back from now: 90 and 30 minutes ago lie between 2h and 10m, 3 minutes ago
  // does not. The format is given with an equals sign here and with a space elsewhere; both must
  // work.
  const auto jsonl = ctl("history --format=jsonl --since 2h --until 10m");
  EXPECT_EQ(jsonl.status, 0) << jsonl.err;
  const auto objects = lines(jsonl.out);
  ASSERT_EQ(objects.size(), 2U);
  for (std::size_t index = 0; index < objects.size(); ++index) {
    EXPECT_EQ(sensors::decodeSnapshot(objects[index]), readings[index]) << objects[index];
  }

  const auto stats = ctl("history --stats --since " + *sensors::formatInternetDate(date(91)));
  EXPECT_EQ(stats.status, 0) << stats.err;
  EXPECT_THAT(lines(stats.out).at(0), HasSubstr(",fan2RPM,chipCelsiusMin,chipCelsiusMax,"));
  // Starting at 91 minutes ago takes in all three readings, plus the header.
  EXPECT_EQ(lines(stats.out).size(), 4U);
}

// Reading must not create the store: the CSV is a bare header without fan columns, the JSON-lines
// form is empty, and both count as success.
TEST_F(CtlHistory, NoFileYetIsAnEmptyHistory) {
  const auto csv = ctl("history");
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "date,chipCelsius,ssdCelsius,batteryCelsius\n");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_THAT(ctl("history --format jsonl").out, IsEmpty());
}

TEST_F(CtlHistory, UsageErrorsExitTwoAndStoreErrorsOne) {
  // Covers unknown words, a time without a zone, options that exclude each other, a range that
  // ends before it starts, a value given to a flag, a missing value, and extra arguments to
  // record.
  for (const char* arguments :
       {"history --since yesterday", "history --until 2025-03-04T05:06:07", "history --format xml",
        "history --format jsonl --stats", "history --since 1h --until 2h", "history --stats=1",
        "history --since", "record --now", "record extra"}) {
    SCOPED_TRACE(arguments);
    const auto run = ctl(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, StartsWith("vantorel-sensorsctl: "));
  }

  // A damaged file: history cannot read it and says so in one line; record sets it aside,
  // says so once, and stores the reading in a new file.
  fs::create_directories(file().parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // program starts.
  std::ofstream(file()) << std::string(4096, 'x');
  const auto unreadable = ctl("history");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(lines(unreadable.err).size(), 1U) << unreadable.err;
  EXPECT_THAT(unreadable.err, StartsWith("vantorel-sensorsctl: cannot read the history: "));
  const auto recovered = ctl("record");
  EXPECT_EQ(recovered.status, 0);
  EXPECT_EQ(lines(recovered.err).size(), 1U) << recovered.err;
  EXPECT_THAT(recovered.err, HasSubstr("kept as "));
  // Only the reading just recorded: the new file starts empty.
  EXPECT_EQ(lines(ctl("history --format jsonl").out).size(), 1U);
  // Clears the new file and the one set aside, so that a plain file can take the folder's name.
  fs::remove_all(file().parent_path());

  // A file where the store's folder should be: nothing can be stored, and it says so once.
  std::ofstream(state_.path() / "vantorel-sensors").close();
  const auto record = ctl("record");
  EXPECT_EQ(record.status, 1);
  EXPECT_THAT(record.out, IsEmpty());
  EXPECT_EQ(lines(record.err).size(), 1U) << record.err;
  EXPECT_THAT(record.err, StartsWith("vantorel-sensorsctl: cannot store the reading: "));
}

}  // namespace
}  // namespace vantorel::history
