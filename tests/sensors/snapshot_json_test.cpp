/*
 * Checks the JSON form of a snapshot in both directions. encodeSnapshot writes a MacSensors record
 * as compact JSON with its members sorted by name, and gives nothing if a temperature is not
 * finite. decodeSnapshot gives a complete record or nothing, and the document's version decides
 * whether cpuCelsius fills the cpu or the chip field. at() builds the dates, and fullRecord()
 * supplies a record with all temperatures set that tests copy and alter.
 */
#include "sensors/snapshot_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel::sensors {
namespace {

using namespace std::chrono;

// sys_days counts days from 1970 in UTC, so the machine's time zone plays no part in the expected
// dates.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The version is not set here and keeps its default of 2, as the encoded text below shows.
MacSensors fullRecord() {
  MacSensors r;
  r.date = at(2025, 3, 4, 5, 6, 7);
  r.cpuCelsius = 50.5;
  r.cpuAverageCelsius = 45.25;
  r.gpuCelsius = 60;
  r.chipCelsius = 55.1;
  r.batteryCelsius = 30.2;
  r.ssdCelsius = 40.7;
  r.fanRPM = {1200, 0, 2000};
  return r;
}

TEST(EncodeSnapshot, EmptyRecordWritesThreeMembersInOrder) {
  MacSensors r;
  r.date = at(2025, 3, 4, 5, 6, 7);
  // Absent temperatures are left out altogether, while an empty fan list is still written as [].
  EXPECT_EQ(encodeSnapshot(r), R"({"date":"2025-03-04T05:06:07Z","fanRPM":[],"version":2})");
}

TEST(EncodeSnapshot, AllMembersSortedByNameCompact) {
  // Temperatures keep a decimal point even when whole, so 60 is written as 60.0, while fan speeds
  // stay integers. No rounding to tenths happens at this stage: 45.25 is written in full.
  EXPECT_EQ(encodeSnapshot(fullRecord()),
            R"({"batteryCelsius":30.2,"chipCelsius":55.1,"cpuAverageCelsius":45.25,)"
            R"("cpuCelsius":50.5,"date":"2025-03-04T05:06:07Z","fanRPM":[1200,0,2000],)"
            R"("gpuCelsius":60.0,"ssdCelsius":40.7,"version":2})");
}

TEST(EncodeSnapshot, DropsTheFractionOfTheSecond) {
  MacSensors r;
  r.date = at(1999, 12, 31, 23, 59, 59) + milliseconds{999};
  EXPECT_EQ(encodeSnapshot(r), R"({"date":"1999-12-31T23:59:59Z","fanRPM":[],"version":2})");
  // Before 1970 the fraction is still dropped towards the past, not towards the epoch.
  r.date = at(1969, 12, 31, 23, 59, 59) + milliseconds{500};
  // This time is half a second before 1970. Rounding down gives -1 second, which is 23:59:59;
  // cutting towards zero would give midnight of 1970-01-01.
  EXPECT_EQ(encodeSnapshot(r), R"({"date":"1969-12-31T23:59:59Z","fanRPM":[],"version":2})");
}

// Every field zero-padded to its width, across the span the clock can hold.
TEST(EncodeSnapshot, DatesArePaddedToTheirWidths) {
  struct Case {
    system_clock::time_point date;
    const char* expected;
  };
  // The last date is the final whole second that a signed 64-bit count of nanoseconds since 1970
  // can hold.
  const Case cases[] = {
      {at(1700, 1, 2, 3, 4, 5), "1700-01-02T03:04:05Z"},
      {at(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
      {at(2024, 2, 29, 12, 0, 9), "2024-02-29T12:00:09Z"},
      {at(2262, 4, 11, 23, 47, 16), "2262-04-11T23:47:16Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatInternetDate(c.date), c.expected);
  }
}

TEST(EncodeSnapshot, NonFiniteTemperatureFails) {
  // JSON numbers cannot express NaN or infinity, so the whole encoding fails rather than leaving
  // out the one member.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    MacSensors r = fullRecord();
    r.ssdCelsius = bad;
    EXPECT_FALSE(encodeSnapshot(r).has_value());
    // Starts from a fresh record, so that cpuAverageCelsius is the only bad value this time.
    r = fullRecord();
    r.cpuAverageCelsius = bad;
    EXPECT_FALSE(encodeSnapshot(r).has_value());
  }
}

TEST(Snapshot, RoundTripKeepsAllButTheFraction) {
  MacSensors r = fullRecord();
  const auto whole = decodeSnapshot(*encodeSnapshot(r));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, r);

  // The text carries whole seconds, so these 250 ms are lost: the decoded record differs from r
  // but equals r with its date floored to the second.
  r.date += milliseconds{250};
  const auto back = decodeSnapshot(*encodeSnapshot(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(*back, r);
  MacSensors truncated = r;
  truncated.date = floor<seconds>(r.date);
  EXPECT_EQ(*back, truncated);
}

TEST(MacSensorsEquality, FieldByField) {
  const MacSensors a = fullRecord();
  MacSensors b = a;
  EXPECT_EQ(a, b);
  // The date is compared at the clock's full resolution, not at the whole second that the JSON
  // keeps.
  b.date += nanoseconds{1};
  EXPECT_NE(a, b);
  b = a;
  b.ssdCelsius.reset();
  EXPECT_NE(a, b);
  b = a;
  b.fanRPM.push_back(1);
  EXPECT_NE(a, b);
  MacSensors withNaN = a;
  withNaN.gpuCelsius = std::nan("");
  // Temperatures are compared as doubles, so a record that holds NaN is unequal even to itself.
  EXPECT_NE(withNaN, withNaN);
}

struct DecodeCase {
  const char* label;
  const char* json;
  bool ok;
  // Left unset in the case that must fail, where the loop stops before comparing them.
  std::optional<double> cpu;
  std::optional<double> chip;
};

TEST(DecodeSnapshot, VersionSplit) {
  // Below version 2, or without a version, cpuCelsius goes into the chip field and the cpu field
  // stays absent. In the first case 50.5 ends up as chip and the document's own chip value of 60
  // is dropped.
  const DecodeCase cases[] = {
      {"version 1: cpu becomes chip, chip ignored",
       R"({"version":1,"date":"2025-03-04T05:06:07Z","cpuCelsius":50.5,"chipCelsius":60})", true,
       std::nullopt, 50.5},
      {"no version reads like version 1",
       R"({"date":"2025-03-04T05:06:07Z","cpuCelsius":50.5,"chipCelsius":60})", true, std::nullopt,
       50.5},
      {"null version reads like version 1",
       R"({"version":null,"date":"2025-03-04T05:06:07Z","cpuCelsius":50.5})", true, std::nullopt,
       50.5},
      {"version 0 counts as version 1",
       R"({"version":0,"date":"2025-03-04T05:06:07Z","cpuCelsius":50.5})", true, std::nullopt,
       50.5},
      {"version 2: both read",
       R"({"version":2,"date":"2025-03-04T05:06:07Z","cpuCelsius":50.5,"chipCelsius":60})", true,
       50.5, 60},
      {"version 7 reads like version 2",
       R"({"version":7,"date":"2025-03-04T05:06:07Z","cpuCelsius":1,"chipCelsius":2})", true, 1, 2},
      // The type of "chipCelsius" is not even looked at in a version-1 document.
      {"version 1 with a string chip",
       R"({"version":1,"date":"2025-03-04T05:06:07Z","chipCelsius":"hot"})", true, std::nullopt,
       std::nullopt},
      {"version 2 with a string chip",
       R"({"version":2,"date":"2025-03-04T05:06:07Z","chipCelsius":"hot"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto r = decodeSnapshot(c.json);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) {
      continue;
    }
    // The record holds 2 whatever the document said. A converted version 1 record thus encodes as
    // version 2, and its chip value is read back as chip.
    EXPECT_EQ(r->version, 2);
    EXPECT_EQ(r->cpuCelsius, c.cpu);
    EXPECT_EQ(r->chipCelsius, c.chip);
  }
}

TEST(DecodeSnapshot, FailuresAreWhole) {
  // One bad member rejects the whole document, even a member that may be absent. The date is the
  // one member that must be there, and it must be a real calendar date without a fraction. The
  // last fan speed is 2^64 - 1, too large for a signed 64-bit integer.
  const char* bad[] = {
      "",
      "[]",
      "42",
      "not json",
      R"({"version":2})",
      R"({"date":null})",
      R"({"date":12})",
      R"({"date":"2025-03-04 05:06:07Z"})",
      R"({"date":"2025-03-04T05:06:07"})",
      R"({"date":"2025-02-30T05:06:07Z"})",
      R"({"date":"2025-03-04T24:00:00Z"})",
      R"({"date":"2025-03-04T05:06:07.123Z"})",
      // Valid dates the clock cannot hold: failing beats wrapping to some other time.
      R"({"date":"9999-12-31T23:59:59Z"})",
      R"({"date":"1500-01-01T00:00:00Z"})",
      R"({"date":"2025-03-04T05:06:07Z","version":"2"})",
      R"({"date":"2025-03-04T05:06:07Z","version":2.5})",
      R"({"date":"2025-03-04T05:06:07Z","cpuCelsius":"50"})",
      R"({"date":"2025-03-04T05:06:07Z","cpuAverageCelsius":true})",
      R"({"date":"2025-03-04T05:06:07Z","gpuCelsius":[1]})",
      R"({"date":"2025-03-04T05:06:07Z","batteryCelsius":{}})",
      R"({"date":"2025-03-04T05:06:07Z","ssdCelsius":"x"})",
      R"({"date":"2025-03-04T05:06:07Z","fanRPM":[1200.5]})",
      R"({"date":"2025-03-04T05:06:07Z","fanRPM":["1200"]})",
      R"({"date":"2025-03-04T05:06:07Z","fanRPM":1200})",
      R"({"date":"2025-03-04T05:06:07Z","fanRPM":[null]})",
      R"({"date":"2025-03-04T05:06:07Z","fanRPM":[18446744073709551615]})",
  };
  for (const char* json : bad) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodeSnapshot(json).has_value());
  }
}

TEST(DecodeSnapshot, LenientWhereTheFormAllows) {
  // 07:06:07 at +02:00 is 05:06:07 in UTC. A null fan list reads as empty, a null temperature as
  // absent, an unknown member is ignored, and whole or exponent numbers are accepted as
  // temperatures.
  const auto r =
      decodeSnapshot(R"({"date":"2025-03-04T07:06:07+02:00","version":2,"fanRPM":null,"extra":"x",)"
                     R"("batteryCelsius":31,"ssdCelsius":null,"cpuAverageCelsius":4.5e1})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->date, at(2025, 3, 4, 5, 6, 7));
  EXPECT_TRUE(r->fanRPM.empty());
  EXPECT_EQ(r->batteryCelsius, 31.0);
  EXPECT_FALSE(r->ssdCelsius.has_value());
  EXPECT_EQ(r->cpuAverageCelsius, 45.0);

  const auto missingFans = decodeSnapshot(R"({"date":"2025-03-04T05:06:07Z"})");
  ASSERT_TRUE(missingFans.has_value());
  EXPECT_TRUE(missingFans->fanRPM.empty());

  // An integral float is an integer in value; some writers emit 2.0.
  const auto floatVersion = decodeSnapshot(
      R"({"date":"2025-03-04T05:06:07Z","version":2.0,"cpuCelsius":3,"fanRPM":[1e3]})");
  ASSERT_TRUE(floatVersion.has_value());
  // The value stays in the cpu field, which shows that 2.0 was taken as version 2. In the same way
  // 1e3 is a valid fan speed of 1000, whereas 1200.5 fails above.
  EXPECT_EQ(floatVersion->cpuCelsius, 3.0);
  EXPECT_EQ(floatVersion->fanRPM, std::vector<std::int64_t>{1000});
}

}  // namespace
}  // namespace vantorel::sensors
