/*
 * Checks the text form of instants and the JSON form of hardware reports in both directions. The
 * instant tests come first because a report's times are written in that form. The encoding tests
 * compare exact text, and the decoding tests feed encoded or edited text back and expect either an
 * equal report or nullopt. One fixed instant and one filled report are shared by most report
 * tests, so changing either also means changing the expected strings.
 */
#include "report/report_coding.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/instant_text.hpp"
#include "report_printing.hpp"

namespace vantorel::report {
namespace {

using namespace std::chrono;

// The final nanosecond is there to expose lost precision: at microsecond resolution the fraction
// would shrink to .250000 and the comparisons would fail. The initialization compiles only where
// system_clock ticks in nanoseconds or finer, since a coarser clock has no implicit conversion
// from this sum.
const system_clock::time_point someTime =
    sys_days{2024y / 11 / 2} + 9h + 41min + 18s + nanoseconds{250'000'001};

HardwareReport fullReport() {
  HardwareReport r;
  r.readAt = someTime;
  r.modelName = "MacBook Pro";
  r.modelIdentifier = "Mac14,10";
  r.modelNumber = "MPHE3LL/A";
  r.chip = "Apple M2 Pro";
  r.gpuCores = 19;
  // The second display has an empty but present kind and no pixels, so the encoder has to tell an
  // empty text from an absent one.
  r.displays = {{"Color LCD", true, "built-in-liquid-retina-xdr", "3456 x 2234"},
                {"", false, "", std::nullopt}};
  // The first byte count does not fit in 32 bits; the second drive leaves out both optional
  // values.
  r.drives = {{"APPLE SSD AP1024Z", 1000555581440, "Verified", true},
              {"", std::nullopt, std::nullopt, false}};
  r.wifiStandard = "ax";
  // A present false must still be written, unlike an absent value.
  r.activationLock = false;
  r.batteryCondition = "Good";
  r.batteryConditionReadAt = someTime;
  return r;
}

TEST(InstantText, KeepsEveryNanosecond) {
  const system_clock::time_point cases[] = {
      someTime,
      system_clock::time_point{},
      // Before the epoch the fraction still counts forward from the whole second.
      sys_days{1969y / 12 / 31} + 23h + 59min + 59s + nanoseconds{1},
      system_clock::time_point::min(),
      system_clock::time_point::max(),
  };
  for (const auto instant : cases) {
    // The earliest instant is the hardest case. With a 64-bit count it is -9223372036.854775808 s,
    // so its whole second, -9223372037, lies outside the clock's range and only fits once the
    // fraction .145224192 is added.
    const std::string text = formatInstant(instant);
    SCOPED_TRACE(text);
    EXPECT_EQ(parseInstant(text), instant);
  }
  // A round trip alone would also pass if both directions shared a mistake, so the text itself is
  // pinned here.
  EXPECT_EQ(formatInstant(someTime), "2024-11-02T09:41:18.250000001Z");
  // This instant is -999999999 ns. Rounding down gives second -1 and fraction .000000001, whereas
  // truncating toward zero would give second 0 and a negative fraction.
  EXPECT_EQ(formatInstant(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + nanoseconds{1}),
            "1969-12-31T23:59:59.000000001Z");
}

TEST(InstantText, ReadsOtherWritersForms) {
  const auto base = sys_days{2024y / 11 / 2} + 9h + 41min + 18s;
  const struct {
    const char* text;
    system_clock::time_point expected;
  } cases[] = {
      {"2024-11-02T09:41:18Z", base},
      {"2024-11-02T09:41:18.25Z", base + 250ms},
      {"2024-11-02T11:41:18.5+02:00", base + 500ms},
      {"2024-11-02T04:11:18-05:30", base},
  };
  // The offset is subtracted to reach UTC: 11:41:18.5 at +02:00 is 09:41:18.5, and 04:11:18 at
  // -05:30 is 09:41:18. Short fractions are decimal, so .25 means 250 ms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInstant(c.text), c.expected);
  }
}

TEST(InstantText, RejectsMalformedAndUnrepresentable) {
  for (const char* text : {"", "2024-11-02", "2024-11-02T09:41:18", "2024-11-02 09:41:18Z",
                           "2024-11-02T09:41:18.Z",            // a point without digits
                           "2024-11-02T09:41:18.1234567890Z",  // finer than the clock
                           "2024-02-30T00:00:00Z", "2024-11-02T24:00:00Z", "2024-11-02T09:41:18z",
                           "2024-11-02T09:41:18+0200", "2024-11-02T09:41:18Z ",
                           "9999-12-31T23:59:59Z",  // past the clock's range
                           "1600-01-01T00:00:00Z"}) {
    SCOPED_TRACE(text);
    // February 30 must not roll over into March. The year 9999 is about 253402300799 s after the
    // epoch, while a 64-bit nanosecond count ends near 9223372036 s, so it has to be refused
    // before the multiplication overflows.
    EXPECT_EQ(parseInstant(text), std::nullopt);
  }
}

TEST(EncodeReport, FreshReportWritesOnlyItsRequiredMembers) {
  HardwareReport r;
  r.readAt = someTime;
  // Empty lists appear as [] because decodeReport refuses a document that lacks either one.
  EXPECT_EQ(encodeReport(r),
            R"({"readAt":"2024-11-02T09:41:18.250000001Z","displays":[],"drives":[]})");
}

TEST(EncodeReport, WritesMembersInFieldOrderAndLeavesAbsentOnesOut) {
  // Comparing text rather than parsed JSON is what makes member order count. Absent values such as
  // the second drive's bytes and smart leave no member behind, not even a null.
  EXPECT_EQ(encodeReport(fullReport()),
            R"({"readAt":"2024-11-02T09:41:18.250000001Z","modelName":"MacBook Pro",)"
            R"("modelIdentifier":"Mac14,10","modelNumber":"MPHE3LL/A","chip":"Apple M2 Pro",)"
            R"("gpuCores":19,"displays":[{"name":"Color LCD","builtIn":true,)"
            R"("kind":"built-in-liquid-retina-xdr","pixels":"3456 x 2234"},)"
            R"({"name":"","builtIn":false,"kind":""}],)"
            R"("drives":[{"model":"APPLE SSD AP1024Z","bytes":1000555581440,"smart":"Verified",)"
            R"("builtIn":true},{"model":"","builtIn":false}],"wifiStandard":"ax",)"
            R"("activationLock":false,"batteryCondition":"Good",)"
            R"("batteryConditionReadAt":"2024-11-02T09:41:18.250000001Z"})");
}

TEST(EncodeReport, ReplacesInvalidUtf8InsteadOfFailing) {
  HardwareReport r;
  // The byte 0xff never occurs in UTF-8, and nlohmann's dump throws on such input by default, so
  // the encoder has to use another error handler.
  r.modelName = std::string("Mac\xff");
  const auto decoded = decodeReport(encodeReport(r));
  ASSERT_TRUE(decoded);
  // These three bytes are U+FFFD, the replacement character. The original byte is lost, so such a
  // report does not come back equal.
  EXPECT_EQ(decoded->modelName, "Mac\xef\xbf\xbd");
}

TEST(DecodeReport, RestoresWhatWasEncoded) {
  HardwareReport fresh;
  fresh.readAt = someTime;
  for (const HardwareReport& r : {fresh, fullReport()}) {
    // An empty result compares unequal to a report, so a failed decode shows up as a failed
    // expectation.
    EXPECT_EQ(decodeReport(encodeReport(r)), r);
  }
}

// Each case edits the full report's JSON; `decodes` tells whether a record results,
// and `check` what it must hold.
TEST(DecodeReport, MissingAndMistypedMembers) {
  using nlohmann::json;
  const json full = json::parse(encodeReport(fullReport()));
  const struct {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; each one changes the
    // document in place.
    void (*edit)(json&);
    bool decodes;
  } cases[] = {
      {"no readAt", [](json& j) { j.erase("readAt"); }, false},
      {"null readAt", [](json& j) { j["readAt"] = nullptr; }, false},
      {"readAt as a number", [](json& j) { j["readAt"] = 1730540478; }, false},
      {"no drives", [](json& j) { j.erase("drives"); }, false},
      {"no displays", [](json& j) { j.erase("displays"); }, false},
      {"displays as an object", [](json& j) { j["displays"] = json::object(); }, false},
      {"a display that is a string", [](json& j) { j["displays"].push_back("x"); }, false},
      {"display without name", [](json& j) { j["displays"][0].erase("name"); }, false},
      {"display without builtIn", [](json& j) { j["displays"][0].erase("builtIn"); }, false},
      {"builtIn as 1", [](json& j) { j["drives"][0]["builtIn"] = 1; }, false},
      {"drive without model", [](json& j) { j["drives"][0].erase("model"); }, false},
      {"chip as a number", [](json& j) { j["chip"] = 2; }, false},
      {"gpuCores as text", [](json& j) { j["gpuCores"] = "19"; }, false},
      {"gpuCores with a fraction", [](json& j) { j["gpuCores"] = 19.5; }, false},
      {"bytes beyond 64 bits", [](json& j) { j["drives"][0]["bytes"] = 9223372036854775808u; },
       false},
      {"activationLock as text", [](json& j) { j["activationLock"] = "true"; }, false},
      {"malformed battery time", [](json& j) { j["batteryConditionReadAt"] = "yesterday"; }, false},
      {"no chip", [](json& j) { j.erase("chip"); }, true},
      {"null kind", [](json& j) { j["displays"][0]["kind"] = nullptr; }, true},
      {"null activationLock", [](json& j) { j["activationLock"] = nullptr; }, true},
      {"gpuCores written as 19.0", [](json& j) { j["gpuCores"] = 19.0; }, true},
      {"unknown members",
       [](json& j) {
         j["serial"] = 5;
         j["drives"][0]["extra"] = true;
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own copy, otherwise earlier edits would carry over and spoil later
    // results.
    json edited = full;
    c.edit(edited);
    // One bad member rejects the whole report, even an optional one. The byte count
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and must not wrap
    // to a negative size.
    EXPECT_EQ(decodeReport(edited.dump()).has_value(), c.decodes);
  }

  // The table shows only that these edits are accepted; the checks below show what the fields then
  // hold.
  json noChip = full;
  noChip.erase("chip");
  EXPECT_EQ(decodeReport(noChip.dump())->chip, std::nullopt);
  json nullKind = full;
  nullKind["displays"][0]["kind"] = nullptr;
  // A null reads as absent, not as an empty text.
  EXPECT_EQ(decodeReport(nullKind.dump())->displays.at(0).kind, std::nullopt);
  json wholeCores = full;
  wholeCores["gpuCores"] = 19.0;
  // A number written as a float is accepted when it is whole: 19.0 gives 19, while 19.5 is refused
  // above.
  EXPECT_EQ(decodeReport(wholeCores.dump())->gpuCores, 19);
}

TEST(DecodeReport, RejectsDocumentsThatAreNotObjects) {
  // Valid JSON of another kind and text that breaks off midway both end in nullopt, with no
  // exception reaching the caller.
  for (const char* text : {"", "[]", "null", "\"report\"", "{", "{\"readAt\":"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeReport(text), std::nullopt);
  }
}

TEST(ReportEquality, ComparesEveryFieldAndListOrder) {
  const HardwareReport base = fullReport();
  EXPECT_EQ(base, fullReport());

  HardwareReport swapped = base;
  std::swap(swapped.displays[0], swapped.displays[1]);
  EXPECT_NE(swapped, base);

  HardwareReport later = base;
  // One clock tick is enough to make two reports differ.
  later.readAt += nanoseconds{1};
  EXPECT_NE(later, base);

  HardwareReport noLock = base;
  // This turns a known false into an unknown value, which must not compare equal.
  noLock.activationLock.reset();
  EXPECT_NE(noLock, base);

  // An absent text and an empty one are different facts.
  HardwareReport emptyKind = base;
  emptyKind.displays[1].kind.reset();
  EXPECT_NE(emptyKind, base);

  HardwareReport otherDrive = base;
  // The change sits inside a list element, so equality has to reach into the drives as well.
  otherDrive.drives[0].builtIn = false;
  EXPECT_NE(otherDrive, base);
}

}  // namespace
}  // namespace vantorel::report
