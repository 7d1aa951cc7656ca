// The history's pure parts: slots and cutoffs, the fold into wider rows, the BLOB code of
// whole numbers, WHEN, and the CSV and JSON-lines forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "history/history_text.hpp"
#include "history/retention.hpp"
#include "history/row_folding.hpp"
#include "history/value_coding.hpp"
#include "history/when_text.hpp"
#include "sensors/snapshot_json.hpp"
#include "text/internet_date_time.hpp"

namespace vantorel::history {
namespace {

// A date that does not parse fails the test but still yields the epoch, so the caller can go on
// without touching an empty optional.
Clock::time_point at(const char* text) {
  const auto date = text::parseInternetDateTime(text, /*allowFraction=*/true);
  EXPECT_TRUE(date.has_value()) << text;
  return date.value_or(Clock::time_point{});
}

// The SSD and battery values stay absent unless a test sets them.
sensors::MacSensors reading(const char* date, std::optional<double> chip,
                            std::vector<std::int64_t> fans = {}) {
  sensors::MacSensors snapshot;
  snapshot.date = at(date);
  snapshot.chipCelsius = chip;
  snapshot.fanRPM = std::move(fans);
  return snapshot;
}

// A slot is five seconds long. Dividing with truncation would put -1 s into slot 0 and make that
// slot nearly twice as long as the others.
TEST(HistoryRetention, SlotsAndCutoffsRoundTowardsThePast) {
  EXPECT_EQ(slotOf(fromEpochSeconds(0)), 0);
  EXPECT_EQ(slotOf(fromEpochSeconds(4)), 0);
  EXPECT_EQ(slotOf(at("1970-01-01T00:00:04.999Z")), 0);
  EXPECT_EQ(slotOf(fromEpochSeconds(5)), 1);
  EXPECT_EQ(slotOf(fromEpochSeconds(-1)), -1);  // before the epoch, still the earlier slot

  // 48 hours back is 12:34:56.7 on 8 March and 400 days back is the same time on 4 February 2024.
  // Both are cut to the full minute, so a cutoff never splits one.
  const RetentionCutoffs cutoffs = retentionCutoffs(at("2025-03-10T12:34:56.7Z"));
  EXPECT_EQ(fromEpochSeconds(cutoffs.foldBefore), at("2025-03-08T12:34:00Z"));
  EXPECT_EQ(fromEpochSeconds(cutoffs.dropBefore), at("2024-02-04T12:34:00Z"));
}

TEST(HistoryFolding, MinuteRowsHoldLowestWeightedMeanAndHighest) {
  const std::vector<HistoryRow> readings{
      rowOfSnapshot(reading("2025-03-04T05:06:00Z", 40.0, {1000, 2000})),
      rowOfSnapshot(reading("2025-03-04T05:06:05Z", std::nullopt, {3000})),
      rowOfSnapshot(reading("2025-03-04T05:06:59.9Z", 50.0, {})),
      rowOfSnapshot(reading("2025-03-04T05:07:00Z", 45.0, {})),
  };
  // 05:06:59.9 still belongs to the first minute, while 05:07:00 opens the second.
  const std::vector<HistoryRow> minutes = foldRows(readings, minuteLength);
  ASSERT_EQ(minutes.size(), 2U);
  const HistoryRow& first = minutes[0];
  EXPECT_EQ(first.date, at("2025-03-04T05:06:00Z"));
  EXPECT_EQ(first.count, 3);
  // The reading without a chip value does not pull the mean towards zero.
  EXPECT_EQ(first.chipCelsius, (Summary{.min = 40, .mean = 45, .max = 50}));
  EXPECT_FALSE(first.ssdCelsius.has_value());
  // The fan list is as long as the longest one in the minute. Fan 1 averages 1000 and 3000; fan 2
  // was read once, so its three values are equal.
  ASSERT_EQ(first.fanRPM.size(), 2U);
  EXPECT_EQ(first.fanRPM[0], (Summary{.min = 1000, .mean = 2000, .max = 3000}));
  EXPECT_EQ(first.fanRPM[1], (Summary{.min = 2000, .mean = 2000, .max = 2000}));
  EXPECT_EQ(minutes[1].count, 1);

  // Folding folded rows weighs each by the readings it stands for.
  const std::vector<HistoryRow> hour =
      foldRows(std::vector<HistoryRow>{first, rowOfSnapshot(reading("2025-03-04T05:30:00Z", 49.0))},
               std::chrono::hours{1});
  // The minute counts for 3 readings and the single one for 1: (45 * 3 + 49) / 4 = 46. The weight
  // is the row's count, even though only two of its three readings had a chip value.
  ASSERT_EQ(hour.size(), 1U);
  EXPECT_EQ(hour[0].count, 4);
  // A folded row is dated by the start of its span, not by its first reading at 05:06.
  EXPECT_EQ(hour[0].date, at("2025-03-04T05:00:00Z"));
  EXPECT_DOUBLE_EQ(hour[0].chipCelsius->mean, (45.0 * 3 + 49.0) / 4);
}

// The lists include the empty one, negative numbers, values on both sides of 64, and the two ends
// of the 64-bit range, where shifts and sign handling are most likely to go wrong.
TEST(HistoryValueCoding, IntegersRoundTripAndDamagedBytesAreRefused) {
  const std::vector<std::vector<std::int64_t>> lists{
      {},
      {0},
      {2150, 2210, 19999},
      {-1, 63, 64, -64, -65},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(decodeIntegers(encodeIntegers(list)), list);
  }
  // 2150 needs 12 bits, so two bytes is the least possible and leaves no room for a length or
  // separator.
  EXPECT_EQ(encodeIntegers(std::vector<std::int64_t>{2150}).size(), 2U);
  EXPECT_FALSE(decodeIntegers("\x80").has_value());                   // ends inside a number
  EXPECT_FALSE(decodeIntegers(std::string(11, '\xff')).has_value());  // more than 64 bits
  // Compared exactly: 45.3 becomes 453 tenths and must come back as the very same double.
  EXPECT_EQ(fromTenths(toTenths(45.3)), 45.3);
  // Half a tenth rounds away from zero, also below it.
  EXPECT_EQ(toTenths(-0.05), -1);
}

TEST(HistoryWhen, DurationsAndTimes) {
  const Clock::time_point now = at("2025-03-04T05:06:07Z");
  // An empty expectation means the text must be refused. Durations count back from now, and 7d
  // crosses the end of February. A bare date means midnight UTC. Signs, fractions, unknown units,
  // trailing blanks, numbers too large for 64 bits and days that do not exist are all refused.
  const struct {
    const char* text;
    std::optional<const char*> expected;
  } cases[] = {
      {"90s", "2025-03-04T05:04:37Z"},
      {"10m", "2025-03-04T04:56:07Z"},
      {"2h", "2025-03-04T03:06:07Z"},
      {"7d", "2025-02-25T05:06:07Z"},
      {"0s", "2025-03-04T05:06:07Z"},
      {"2025-03-01T00:00:00Z", "2025-03-01T00:00:00Z"},
      {"2025-03-01T01:00:00+01:00", "2025-03-01T00:00:00Z"},
      {"2025-03-01T00:00:00.5Z", "2025-03-01T00:00:00.5Z"},
      {"2025-03-01", "2025-03-01T00:00:00Z"},
      {"", std::nullopt},
      {"h", std::nullopt},
      {"2", std::nullopt},
      {"-2h", std::nullopt},
      {"+2h", std::nullopt},
      {"2w", std::nullopt},
      {"1.5h", std::nullopt},
      {"2h ", std::nullopt},
      {"99999999999999999999d", std::nullopt},
      {"2025-03-01T00:00:00", std::nullopt},  // no zone: which one is not ours to guess
      {"2025-02-30", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto when = parseWhen(c.text, now);
    if (c.expected) {
      // The expected text goes through at(), so the two sides are compared as points in time and
      // not as strings.
      EXPECT_EQ(when, at(*c.expected));
    } else {
      EXPECT_FALSE(when.has_value());
    }
  }
}

// The row is a folded one, with a minimum and maximum that differ from the mean, so a mixed-up
// column would show.
TEST(HistoryText, CsvHasEmptyCellsForAbsentValuesAndPadsFans) {
  HistoryRow minute;
  minute.date = at("2025-03-04T05:06:00Z");
  minute.count = 12;
  minute.chipCelsius = Summary{.min = 40.0, .mean = 45.04999, .max = 52.3};
  minute.batteryCelsius = Summary{.min = 30, .mean = 30, .max = 30};
  minute.fanRPM = {{.min = 1000, .mean = 1500.5, .max = 2000}};

  EXPECT_EQ(csvHeader(2, false), "date,chipCelsius,ssdCelsius,batteryCelsius,fan1RPM,fan2RPM\n");
  // Temperatures are printed with one decimal, 45.04999 as 45.0, and fan speeds as whole numbers,
  // 1500.5 as 1501. The row has one fan but two columns, hence the comma at the end.
  EXPECT_EQ(csvLine(minute, 2, false), "2025-03-04T05:06:00Z,45.0,,30.0,1501,\n");
  EXPECT_EQ(csvHeader(1, true),
            "date,chipCelsius,ssdCelsius,batteryCelsius,fan1RPM,chipCelsiusMin,chipCelsiusMax,"
            "ssdCelsiusMin,ssdCelsiusMax,batteryCelsiusMin,batteryCelsiusMax,fan1RPMMin,"
            "fan1RPMMax\n");
  // The minimum and maximum columns follow all the plain ones, so those keep their places in both
  // forms. The absent SSD value leaves its cells empty in both parts.
  EXPECT_EQ(csvLine(minute, 1, true),
            "2025-03-04T05:06:00Z,45.0,,30.0,1501,40.0,52.3,,,30.0,30.0,1000,2000\n");
  EXPECT_EQ(csvHeader(0, false), "date,chipCelsius,ssdCelsius,batteryCelsius\n");
}

TEST(HistoryText, CsvDatesAreTheSnapshotsOwn) {
  // The clock's whole range, both sides of the epoch, a leap day.
  for (const char* text : {"1678-01-01T00:00:00Z", "1969-12-31T23:59:59.9Z", "1970-01-01T00:00:00Z",
                           "2024-02-29T23:59:59Z", "2262-04-11T23:47:16Z"}) {
    SCOPED_TRACE(text);
    HistoryRow row;
    row.date = at(text);
    // With no fans a row is the date and three empty cells. The expected date comes from the
    // snapshot formatter, so the two ways of writing a date cannot drift apart, not even for a
    // fraction before the epoch.
    const auto line = csvLine(row, 0, false);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, *sensors::formatInternetDate(row.date) + ",,,\n");
  }
}

TEST(HistoryText, JsonLineReadsBackToTheSnapshotItCameFrom) {
  // Includes a fan at 0, which is a reading and not an absent value, and a temperature below zero.
  sensors::MacSensors snapshot = reading("2025-03-04T05:06:07Z", 61.4, {1200, 0, 19999});
  snapshot.ssdCelsius = 38.0;
  snapshot.batteryCelsius = -3.5;
  const auto line = jsonLine(rowOfSnapshot(snapshot));
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->back(), '\n');
  // The only line break is the last character, so a reader can split the output by lines.
  EXPECT_EQ(line->find('\n'), line->size() - 1);
  EXPECT_EQ(sensors::decodeSnapshot(*line), snapshot);

  // Nothing but the date: absent values stay absent, not zero.
  const sensors::MacSensors empty = reading("2025-03-04T05:06:07Z", std::nullopt);
  // Absent temperatures lose their keys, but the fan list stays as an empty array.
  EXPECT_EQ(jsonLine(rowOfSnapshot(empty)),
            R"({"date":"2025-03-04T05:06:07Z","fanRPM":[],"version":2})"
            "\n");
}

}  // namespace
}  // namespace vantorel::history
