/*
 * Feeds property-list XML to parseProfilerOutput and checks the HardwareReport that comes back,
 * from whole recorded outputs down to single members and malformed markup. Most documents are put
 * together by small builders that nest: a text or number goes into a dictionary, dictionaries into
 * an array, that into a section, and sections into a document. parse() then reads the result at
 * one fixed time. A refused or irrelevant document has to equal freshReport() as a whole, so a
 * fact that leaks out of it fails the test. The tests share only constants and these builders, so
 * they can run in any order.
 */
#include "report/profiler_output.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>

#include "profiler_bombs.hpp"
#include "report/profiler_xml_reader.hpp"
#include "report/report_coding.hpp"
#include "report_printing.hpp"

namespace vantorel::report {
namespace {

using namespace std::chrono;

// Fixed, so that whole reports can be compared: parse() hands this time in and freshReport()
// expects it back. The odd 250 ms would expose a read time cut to whole seconds.
const system_clock::time_point readTime = sys_days{2024y / 11 / 2} + 9h + 41min + 18s + 250ms;

// A file that cannot be opened fails the test under its name but does not stop it: the caller goes
// on with an empty string. Binary mode keeps the bytes as they are on disk.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VANTOREL_FIXTURES_DIR) + "/profiler/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Small builders for property-list XML, so each case shows only what it is about.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Quotes need no escape because the result only ever stands between tags, never inside an
    // attribute: "A&B <c>" becomes "A&amp;B &lt;c&gt;".
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Control characters, NUL and invalid UTF-8 pass through unchanged; the refusal cases count
      // on getting them into a document this way.
      default:
        out += c;
    }
  }
  return out;
}

// The view carries its length, so a text with a NUL inside, such as the three bytes a, NUL, b,
// arrives whole.
std::string str(std::string_view text) {
  return "<string>" + escaped(text) + "</string>";
}
// Takes the digits as text, so a case can write numbers that fit no C++ integer type, or that only
// just overflow one.
std::string integer(std::string_view digits) {
  return "<integer>" + std::string(digits) + "</integer>";
}

// Keys are escaped, but values are inserted as they are and must already be XML; a bare text has
// to go through str() first. Members keep their order and may repeat, which a map would not allow
// and which the tests of repeated keys need.
std::string dict(std::initializer_list<std::pair<std::string_view, std::string>> members) {
  std::string out = "<dict>";
  for (const auto& [key, value] : members) {
    out += "<key>" + escaped(key) + "</key>" + value;
  }
  return out + "</dict>";
}

// Elements go in unchecked, so a case can also place something here that no array may hold, such
// as a key.
std::string array(std::initializer_list<std::string> elements) {
  std::string out = "<array>";
  for (const auto& element : elements) {
    out += element;
  }
  return out + "</array>";
}

// Each item is one entry of the section, normally a dictionary. Cases that need a missing,
// repeated or misplaced member build the section with dict() instead.
std::string section(std::string_view dataType, std::initializer_list<std::string> items) {
  return dict({{"_dataType", str(dataType)}, {"_items", array(items)}});
}

// The root is an array with one element per section. The truncation case cuts this text at 120
// characters, so a longer or shorter header moves that cut.
std::string document(std::initializer_list<std::string> sections) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + array(sections) +
         "</plist>\n";
}

HardwareReport parse(const std::string& output) {
  return parseProfilerOutput(output, readTime);
}

// What parsing has to give when a document yields no facts: a default report that carries only the
// read time.
HardwareReport freshReport() {
  HardwareReport r;
  r.readAt = readTime;
  return r;
}

TEST(ParseProfilerOutput, RealisticOutputsGiveTheirExpectedReports) {
  for (const char* name : {"macbook_pro", "imac_intel"}) {
    SCOPED_TRACE(name);
    // The expected report goes through decodeReport, so a mistake in that decoder can also make
    // this test fail.
    const auto expected = decodeReport(fixture(std::string(name) + ".json"));
    // Has to stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(expected);
    EXPECT_EQ(parse(fixture(std::string(name) + ".xml")), *expected);
  }
}

TEST(ParseProfilerOutput, HardwareOnlyOutputsStateTheLock) {
  const struct {
    const char* file;
    std::optional<bool> lock;
  } cases[] = {
      {"hardware_lock_enabled.xml", true},
      {"hardware_lock_disabled.xml", false},
      {"hardware_lock_unknown.xml", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The model name and chip are the same in all three files. Checking them shows that an absent
    // lock comes from a document that was read, not from one that was refused.
    const auto report = parse(fixture(c.file));
    EXPECT_EQ(report.activationLock, c.lock);
    EXPECT_EQ(report.modelName, "MacBook Air");
    EXPECT_EQ(report.chip, "Apple M1");
  }
}

TEST(ParseProfilerOutput, UnusableDocumentsGiveTheFreshReport) {
  // A section that would be accepted on its own, so a fresh report below is due to what surrounds
  // it. One bad neighbour in the root array is enough to lose it.
  const std::string hardware =
      section("SPHardwareDataType", {dict({{"machine_name", str("MacBook Pro")}})});
  // The garbage case gives its length, 8 characters of header and 3 bytes. The truncated one ends
  // just after the "<" of the closing tag behind the data type: 60 characters up to the plist tag,
  // 7 for the array, 6 for the dictionary, 20 for the key, then 27 of the string element.
  const struct {
    const char* name;
    std::string output;
  } cases[] = {
      {"empty", ""},
      {"not a property list", "machine_name: MacBook Pro\n"},
      {"binary garbage", std::string("bplist00\x01\x02\x03", 11)},
      {"truncated", document({hardware}).substr(0, 120)},
      {"root is a dictionary", "<plist version=\"1.0\">" + hardware + "</plist>"},
      {"root is a string", "<plist version=\"1.0\">" + str("SPHardwareDataType") + "</plist>"},
      {"one section is not a dictionary", document({hardware, str("SPDisplaysDataType")})},
      {"empty root", document({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.output), freshReport());
  }
}

TEST(ParseProfilerOutput, SectionsWithoutAKnownDataTypeChangeNothing) {
  // The complete value of an "_items" member, with a name and a lock, so that a section accepted
  // by mistake would show in the report.
  const std::string item =
      array({dict({{"machine_name", str("MacBook Pro")},
                   {"activation_lock_status", str("activation_lock_enabled")}})});
  // Unlike the texts inside an entry, the data type is not trimmed: a leading space makes it
  // unknown. In the last case one text among the entries discards the whole list, including the
  // good dictionary before it.
  const struct {
    const char* name;
    std::string section;
  } cases[] = {
      {"no data type", dict({{"_items", item}})},
      {"data type as a number", dict({{"_dataType", integer("1")}, {"_items", item}})},
      {"unknown data type", dict({{"_dataType", str("SPUSBDataType")}, {"_items", item}})},
      {"data type with spaces",
       dict({{"_dataType", str(" SPHardwareDataType")}, {"_items", item}})},
      {"data type in other case",
       dict({{"_dataType", str("sphardwaredatatype")}, {"_items", item}})},
      {"no items", dict({{"_dataType", str("SPHardwareDataType")}})},
      {"empty items", section("SPHardwareDataType", {})},
      {"items with a non-dictionary",
       dict({{"_dataType", str("SPHardwareDataType")},
             {"_items", array({dict({{"machine_name", str("MacBook Pro")}}), str("x")})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(document({c.section})), freshReport());
  }
}

TEST(ParseProfilerOutput, HardwareReadsTheFirstEntryOnly) {
  // The two entries differ in their name, so reading on past the first would show as "second
  // entry". Texts are trimmed before use: " MacBook Pro\n" gives "MacBook Pro", and "\t" leaves
  // nothing and counts as absent.
  const auto report = parse(document({section(
      "SPHardwareDataType", {dict({{"machine_name", str(" MacBook Pro\n")},
                                   {"machine_model", str("Mac14,10")},
                                   {"model_number", str("\t")},  // all white space: absent
                                   {"chip_type", integer("2")},  // not text: absent
                                   {"activation_lock_status", str(" activation_lock_enabled\n")}}),
                             dict({{"machine_name", str("second entry")}})})}));
  EXPECT_EQ(report.modelName, "MacBook Pro");
  EXPECT_EQ(report.modelIdentifier, "Mac14,10");
  EXPECT_EQ(report.modelNumber, std::nullopt);
  EXPECT_EQ(report.chip, std::nullopt);
  // The status is trimmed too before it is compared, which is why the spaces around it do no harm.
  EXPECT_EQ(report.activationLock, true);
}

TEST(ParseProfilerOutput, LockStatusMustMatchExactly) {
  // Beyond case and length, the last status ends in a zero-width space. Trimming does not take
  // that character away, so the text differs from the known one although it looks the same.
  for (const char* status : {"Activation_Lock_Enabled", "activation_lock_enabled_pending",
                             "enabled", "activation_lock_enabled\u200b"}) {
    SCOPED_TRACE(status);
    const auto report = parse(document(
        {section("SPHardwareDataType", {dict({{"activation_lock_status", str(status)}})})}));
    EXPECT_EQ(report.activationLock, std::nullopt);
  }
}

TEST(ParseProfilerOutput, SecondHardwareSectionReplacesTextsButKeepsAnUnstatedLock) {
  // States all five facts, so that each one the second section leaves out shows whether it was
  // cleared or kept.
  const std::string first = section(
      "SPHardwareDataType", {dict({{"machine_name", str("MacBook Pro")},
                                   {"machine_model", str("Mac14,10")},
                                   {"model_number", str("MPHE3LL/A")},
                                   {"chip_type", str("Apple M2 Pro")},
                                   {"activation_lock_status", str("activation_lock_enabled")}})});
  // Only a recognised status changes the lock. Neither a missing one nor "activation_lock_unknown"
  // undoes the "enabled" of the first section, while "disabled" does.
  const struct {
    const char* name;
    std::string secondStatus;  // empty: no status member
    std::optional<bool> lock;
  } cases[] = {
      {"no status", "", true},
      {"unrecognised status", str("activation_lock_unknown"), true},
      {"disabled", str("activation_lock_disabled"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string second =
        c.secondStatus.empty()
            ? section("SPHardwareDataType", {dict({{"machine_name", str("Mac mini")}})})
            : section("SPHardwareDataType", {dict({{"machine_name", str("Mac mini")},
                                                   {"activation_lock_status", c.secondStatus}})});
    const auto report = parse(document({first, second}));
    EXPECT_EQ(report.modelName, "Mac mini");
    // Absence is written over the earlier value as well: the second section states no identifier,
    // so "Mac14,10" must not survive beside "Mac mini". A report would otherwise mix two machines.
    EXPECT_EQ(report.modelIdentifier, std::nullopt);
    EXPECT_EQ(report.modelNumber, std::nullopt);
    EXPECT_EQ(report.chip, std::nullopt);
    EXPECT_EQ(report.activationLock, c.lock);
  }
}

// The core count is passed as finished XML, so a case can choose its type: str("12") is a text,
// integer("12") a number, and the two are treated differently.
std::string gpu(std::string cores, std::initializer_list<std::string> displays = {}) {
  return dict({{"sppci_device_type", str("spdisplays_gpu")},
               {"sppci_cores", std::move(cores)},
               {"spdisplays_ndrvs", array(displays)}});
}

TEST(ParseProfilerOutput, FirstPositiveGpuCoreCountWins) {
  // In order: "0" and "-4" are not positive, "8 cores" is not just a number, the integer 12 is not
  // a text, and the 32 belongs to a device that is no GPU. " 10\n" is trimmed to 10 and wins, so
  // 16 comes too late.
  const auto report = parse(
      document({section("SPDisplaysDataType",
                        {gpu(str("0")), gpu(str("-4")), gpu(str("8 cores")), gpu(integer("12")),
                         // Not a GPU: its count never counts, but its display does.
                         dict({{"sppci_device_type", str("spdisplays_display")},
                               {"sppci_cores", str("32")},
                               {"spdisplays_ndrvs", array({dict({{"_name", str("Sidecar")}})})}}),
                         gpu(str(" 10\n")), gpu(str("16"))})}));
  EXPECT_EQ(report.gpuCores, 10);
  // Stops before the element access below if the list is empty.
  ASSERT_EQ(report.displays.size(), 1u);
  EXPECT_EQ(report.displays[0].name, "Sidecar");
}

TEST(ParseProfilerOutput, DisplayKindNameAndBuiltIn) {
  // A display is built in if its connection is internal or its type, with one "spdisplays_" taken
  // off, starts with "built-in". So "spdisplays_built-in_panel" counts, while a doubled prefix
  // leaves "spdisplays_built-in", which contains the word but does not start with it.
  const struct {
    const char* name;
    std::string display;
    // Filled by position: name, built-in flag, type, pixels. A change to the order of Display's
    // members has to be followed in every case below. A missing name is an empty string, whereas a
    // missing type or resolution is no value.
    Display expected;
  } cases[] = {
      {"internal connection, whatever its type",
       dict({{"_name", str("Color LCD")},
             {"spdisplays_connection_type", str("spdisplays_internal")},
             {"spdisplays_display_type", str("spdisplays_lcd")},
             {"_spdisplays_pixels", str(" 2560 x 1600 ")}}),
       {"Color LCD", true, "lcd", "2560 x 1600"}},
      {"built-in type",
       dict(
           {{"_name", str("iMac")}, {"spdisplays_display_type", str("spdisplays_built-in_panel")}}),
       {"iMac", true, "built-in_panel", std::nullopt}},
      {"type exactly the prefix",
       dict({{"spdisplays_display_type", str("spdisplays_")}}),
       {"", false, "", std::nullopt}},
      {"prefix removed once",
       dict({{"spdisplays_display_type", str("spdisplays_spdisplays_built-in")}}),
       {"", false, "spdisplays_built-in", std::nullopt}},
      {"type without the prefix",
       dict({{"spdisplays_display_type", str("built-in retina")}}),
       {"", true, "built-in retina", std::nullopt}},
      {"external",
       dict({{"_name", str("LG UltraFine")},
             {"spdisplays_connection_type", str("spdisplays_displayport")}}),
       {"LG UltraFine", false, std::nullopt, std::nullopt}},
      {"internal in other case",
       dict({{"spdisplays_connection_type", str("spdisplays_Internal")}}),
       {"", false, std::nullopt, std::nullopt}},
      {"name not text", dict({{"_name", integer("4")}}), {"", false, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry states no device type at all, so this also shows that displays are read from
    // entries not marked as GPUs.
    const auto report = parse(document(
        {section("SPDisplaysDataType", {dict({{"spdisplays_ndrvs", array({c.display})}})})}));
    // Even a display without a usable name stays in the list.
    ASSERT_EQ(report.displays.size(), 1u);
    EXPECT_EQ(report.displays[0], c.expected);
  }
}

TEST(ParseProfilerOutput, DisplaysAccumulateAcrossEntriesAndSections) {
  const auto named = [](std::string_view name) { return dict({{"_name", str(name)}}); };
  // A bad list costs only its own entry: "lost" goes, but "c" after it and "d" in the next section
  // are still appended, in document order.
  const auto report = parse(document({
      section("SPDisplaysDataType",
              {gpu(str("8"), {named("a"), named("b")}),
               // One non-dictionary display drops this entry's whole list.
               dict({{"spdisplays_ndrvs", array({named("lost"), str("x")})}}),
               dict({{"spdisplays_ndrvs", named("not a list")}}), gpu(str("4"), {named("c")})}),
      section("SPDisplaysDataType", {gpu(str("6"), {named("d")})}),
  }));
  std::vector<std::string> names;
  for (const auto& display : report.displays) {
    names.push_back(display.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The first positive count holds across sections too: neither the 4 further down nor the 6 of
  // the second section replaces it.
  EXPECT_EQ(report.gpuCores, 8);
}

// Drives sit one level deeper than other entries: the section's item is a controller, and that
// controller has an "_items" list of its own. This builds a single controller.
std::string nvme(std::initializer_list<std::string> drives) {
  return section("SPNVMeDataType", {dict({{"_items", array(drives)}})});
}

TEST(ParseProfilerOutput, DriveCapacity) {
  // The accepted range is 1 to 9223372036854775807, the largest signed 64-bit value. One more
  // gives no value instead of wrapping to a negative number. A real is taken only when it is whole
  // and in range, so 512.5 is not rounded.
  const struct {
    const char* name;
    std::string size;  // empty: no size member
    std::optional<std::int64_t> bytes;
  } cases[] = {
      {"integer", integer("1000555581440"), 1000555581440},
      {"largest", integer("9223372036854775807"), 9223372036854775807},
      {"one", integer("1"), 1},
      {"zero", integer("0"), std::nullopt},
      {"negative", integer("-1"), std::nullopt},
      {"beyond 63 bits", integer("9223372036854775808"), std::nullopt},
      {"beyond 64 bits", integer("18446744073709551615"), std::nullopt},
      {"text", str("512"), std::nullopt},
      {"whole real", "<real>512</real>", 512},
      {"fractional real", "<real>512.5</real>", std::nullopt},
      {"huge real", "<real>1e300</real>", std::nullopt},
      {"boolean", "<true/>", std::nullopt},
      {"missing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drive = c.size.empty()
                                  ? dict({{"device_model", str("SSD")}})
                                  : dict({{"device_model", str("SSD")}, {"size_in_bytes", c.size}});
    const auto report = parse(document({nvme({drive})}));
    // A capacity that cannot be used costs only the capacity; the drive is still listed.
    ASSERT_EQ(report.drives.size(), 1u);
    EXPECT_EQ(report.drives[0].bytes, c.bytes);
  }
}

TEST(ParseProfilerOutput, DriveModelSmartAndBuiltIn) {
  // A drive is built in when it states, after trimming, that it is not detachable and does not
  // state exactly "yes" for removable. "Yes" in other case therefore changes nothing, and a drive
  // silent about being detachable is not built in.
  const struct {
    const char* name;
    std::string drive;
    // Filled by position: model, capacity, SMART status, built-in flag. The model is an empty
    // string when neither a model nor a name is given; the other two texts and numbers become no
    // value.
    Drive expected;
  } cases[] = {
      {"internal",
       dict({{"device_model", str("APPLE SSD AP0512Q")},
             {"_name", str("ignored")},
             {"smart_status", str("Verified\n")},
             {"detachable_drive", str("no")},
             {"removable_media", str("no")}}),
       {"APPLE SSD AP0512Q", std::nullopt, "Verified", true}},
      {"not detachable, removable unstated",
       dict({{"_name", str("Name only")}, {"detachable_drive", str(" no ")}}),
       {"Name only", std::nullopt, std::nullopt, true}},
      {"removable",
       dict({{"detachable_drive", str("no")}, {"removable_media", str("yes")}}),
       {"", std::nullopt, std::nullopt, false}},
      {"removable other text",
       dict({{"detachable_drive", str("no")}, {"removable_media", str("Yes")}}),
       {"", std::nullopt, std::nullopt, true}},
      {"detachable unstated",
       dict({{"removable_media", str("no")}}),
       {"", std::nullopt, std::nullopt, false}},
      {"detachable",
       dict({{"detachable_drive", str("yes")}}),
       {"", std::nullopt, std::nullopt, false}},
      {"blank model falls back to the name",
       dict({{"device_model", str("  ")}, {"_name", str("disk4")}}),
       {"disk4", std::nullopt, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = parse(document({nvme({c.drive})}));
    ASSERT_EQ(report.drives.size(), 1u);
    EXPECT_EQ(report.drives[0], c.expected);
  }
}

TEST(ParseProfilerOutput, DrivesOfEveryControllerInOrder) {
  const auto drive = [](std::string_view model) { return dict({{"device_model", str(model)}}); };
  // Three controllers in one section and a fourth in a second one: the bad list drops only its own
  // drives, and a controller without a list is passed over.
  const auto report = parse(document({
      section("SPNVMeDataType",
              {dict({{"_items", array({drive("a"), drive("b")})}}),
               // A controller whose list holds a non-dictionary contributes nothing.
               dict({{"_items", array({drive("lost"), integer("1")})}}),
               dict({{"_name", str("no drives")}}), dict({{"_items", array({drive("c")})}})}),
      nvme({drive("d")}),
  }));
  std::vector<std::string> models;
  for (const auto& d : report.drives) {
    models.push_back(d.model);
  }
  EXPECT_EQ(models, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Puts all interfaces into one entry of one section. The case about a later entry writes its
// section out, because it needs several.
std::string airport(std::initializer_list<std::string> interfaces) {
  return section("SPAirPortDataType",
                 {dict({{"spairport_airport_interfaces", array(interfaces)}})});
}

std::string wifi(std::string_view modes) {
  return dict({{"spairport_supported_phymodes", str(modes)}});
}

TEST(ParseProfilerOutput, FirstInterfaceWithModesDecidesTheWifiStandard) {
  const std::string noModes = dict({{"_name", str("awdl0")}});
  // The first interface with modes that are not blank settles its section, so "ax" stands although
  // the next interface offers "be". Across sections the later one wins once it has modes, even if
  // they name no standard: "802.11 a/b/g" clears an earlier "ax". A section without modes leaves
  // the earlier result alone.
  const struct {
    const char* name;
    std::string output;
    std::optional<std::string> expected;
  } cases[] = {
      {"first with modes",
       document(
           {airport({noModes, wifi("802.11 a/b/g/n/ac/ax"), wifi("802.11 a/b/g/n/ac/ax/be")})}),
       "ax"},
      {"spaced modes", document({airport({wifi("802.11 n / ac")})}), "ac"},
      {"blank modes are no modes", document({airport({wifi("  "), wifi("802.11 n")})}), "n"},
      {"later entry of the section",
       document({section("SPAirPortDataType",
                         {dict({{"spairport_airport_interfaces", array({noModes})}}),
                          dict({{"spairport_software_information", dict({})}}),
                          dict({{"spairport_airport_interfaces", array({wifi("802.11 be")})}})})}),
       "be"},
      {"no standard listed replaces an earlier one",
       document({airport({wifi("802.11 ax")}), airport({wifi("802.11 a/b/g")})}), std::nullopt},
      {"no modes keeps an earlier one",
       document({airport({wifi("802.11 ac")}), airport({noModes})}), "ac"},
      {"interfaces with a non-dictionary", document({airport({wifi("802.11 ax"), str("en1")})}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.output).wifiStandard, c.expected);
  }
}

TEST(ParseProfilerOutput, FirstBatteryHealthTextSetsTheConditionAndItsTime) {
  // Takes finished XML, so that a case can also put a text where a dictionary belongs.
  const auto health = [](std::string info) {
    return dict({{"sppower_battery_health_info", std::move(info)}});
  };
  // Each entry before the fifth health member fails in its own way: no health member, a text, no
  // health text, a blank one. The search passes over them all, trims " Service Recommended " and
  // stops, so the final "Good" is not used.
  const auto report = parse(document({section(
      "SPPowerDataType", {dict({{"_name", str("sppower_information")}}),
                          health(str("Good")),  // not a dictionary
                          health(dict({{"sppower_battery_cycle_count", integer("143")}})),
                          health(dict({{"sppower_battery_health", str(" \n")}})),
                          health(dict({{"sppower_battery_health", str(" Service Recommended ")}})),
                          health(dict({{"sppower_battery_health", str("Good")}}))})}));
  EXPECT_EQ(report.batteryCondition, "Service Recommended");
  // The condition has a time of its own, set only together with it; the second document below
  // checks that neither appears without the other.
  EXPECT_EQ(report.batteryConditionReadAt, readTime);

  const auto none = parse(document({section("SPPowerDataType", {health(dict({}))})}));
  EXPECT_EQ(none.batteryCondition, std::nullopt);
  EXPECT_EQ(none.batteryConditionReadAt, std::nullopt);
}

// How the XML of a property list reads: the handlers see texts as the XML means them,
// tell texts from numbers and other values, and take a key's last value.
TEST(ParseProfilerOutput, XmlDetailsOfTheHardwareEntry) {
  // The members are raw markup, because str() and dict() would escape the very references and tags
  // these cases are about. The header carries the usual document type, which must be accepted,
  // while one that declares entities is refused further down.
  const auto hardware = [](const std::string& members) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><array><dict><key>_dataType</key>"
           "<string>SPHardwareDataType</string><key>_items</key><array><dict>" +
           members + "</dict></array></dict></array></plist>";
  };
  // References are resolved before the text is used: &#77; is M in decimal and &#x61; is a in
  // hexadecimal. Trimming takes vertical tab and form feed off the ends but stops at \x1f, and a
  // control character inside the text stays. The last case shows that the plist element itself may
  // be missing.
  const struct {
    const char* name;
    std::string output;
    // No value wherever the member is not a text, is empty, or is overridden by a later one that
    // is not a text: the earlier "first" does not come back.
    std::optional<std::string> modelName;
  } cases[] = {
      {"entities and character references",
       hardware(
           "<key>machine_name</key><string>A&amp;B &lt;&#77;&#x61;c&gt; &quot;&apos;</string>"),
       "A&B <Mac> \"'"},
      {"CDATA", hardware("<key>machine_name</key><string><![CDATA[<Mac & mini>]]></string>"),
       "<Mac & mini>"},
      {"comment inside a text",
       hardware("<key>machine_name</key><string>Mac<!-- x -->Book</string>"), "MacBook"},
      {"white space around a text",
       hardware("<key>machine_name</key>\n\t<string>\n\t Mac mini \n</string>\n"), "Mac mini"},
      {"entity key", hardware("<key>machine&#95;name</key><string>Mac mini</string>"), "Mac mini"},
      {"key with spaces is another key",
       hardware("<key> machine_name</key><string>Mac mini</string>"), std::nullopt},
      {"empty string", hardware("<key>machine_name</key><string/>"), std::nullopt},
      {"raw control characters, trimmed where they are white space",
       hardware("<key>machine_name</key><string>\x0b\x0cMac\x01mini\x1f\x0b</string>"),
       "Mac\x01mini\x1f"},
      {"raw control character in another key",
       hardware("<key>name\x01</key><string>x</string><key>machine_name</key><string>Mac</string>"),
       "Mac"},
      {"integer is no text", hardware("<key>machine_name</key><integer>4</integer>"), std::nullopt},
      {"data is no text", hardware("<key>machine_name</key><data>TWFj</data>"), std::nullopt},
      {"date is no text", hardware("<key>machine_name</key><date>2024-10-28T17:03:12Z</date>"),
       std::nullopt},
      {"array is no text", hardware("<key>machine_name</key><array><string>Mac</string></array>"),
       std::nullopt},
      {"last value counts",
       hardware("<key>machine_name</key><string>first</string>"
                "<key>machine_name</key><string>second</string>"),
       "second"},
      {"last value counts even when it is no text",
       hardware("<key>machine_name</key><string>first</string>"
                "<key>machine_name</key><true/>"),
       std::nullopt},
      {"key without a value at the end is dropped",
       hardware("<key>machine_name</key><string>Mac</string><key>chip_type</key>"), "Mac"},
      {"no plist element",
       "<array><dict><key>_dataType</key><string>SPHardwareDataType</string><key>_items</key>"
       "<array><dict><key>machine_name</key><string>Mac</string></dict></array></dict></array>",
       "Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = parse(c.output);
    EXPECT_EQ(report.modelName, c.modelName);
  }
}

TEST(ParseProfilerOutput, XmlDetailsOfSectionsAndLists) {
  const std::string entry = dict({{"machine_name", str("Mac")}});
  // The data type may follow the entries and the last one counts, so entries cannot be taken as
  // hardware before their section has ended. A key among array elements acts as a text there, and
  // like any other non-dictionary it voids the list.
  const struct {
    const char* name;
    std::string output;
    std::optional<std::string> modelName;
  } cases[] = {
      {"data type after the entries",
       document({dict({{"_items", array({entry})}, {"_dataType", str("SPHardwareDataType")}})}),
       "Mac"},
      {"last data type counts",
       document({dict({{"_dataType", str("SPHardwareDataType")},
                       {"_items", array({entry})},
                       {"_dataType", str("SPUSBDataType")}})}),
       std::nullopt},
      {"last entry list counts",
       document({dict({{"_dataType", str("SPHardwareDataType")},
                       {"_items", array({entry})},
                       {"_items", array({dict({{"machine_name", str("Mac mini")}})})}})}),
       "Mac mini"},
      {"a key among array elements is a string",
       document({dict({{"_dataType", str("SPHardwareDataType")},
                       {"_items", array({entry, "<key>x</key>"})}})}),
       std::nullopt},
      {"values after the plist's first are ignored",
       "<plist><array>" + section("SPHardwareDataType", {entry}) + "</array><string>x</string>" +
           "</plist>",
       "Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.output).modelName, c.modelName);
  }
}

TEST(ParseProfilerOutput, DriveCapacityAsXmlWritesIt) {
  // 0x200 is 512, while 0512 stays decimal and is not the octal 330. 0x8000000000000000 is one
  // more than the largest signed 64-bit value and gives no value. White space around the digits is
  // allowed, but not words after them.
  const struct {
    const char* size;
    std::optional<std::int64_t> bytes;
  } cases[] = {
      {"<integer>-4</integer>", std::nullopt},  // signed: never a huge unsigned value
      {"<integer> 512\n</integer>", 512},
      {"<integer>+512</integer>", 512},
      {"<integer>0512</integer>", 512},  // decimal, whatever the leading zero
      {"<integer>0x200</integer>", 512},
      {"<integer>-0x200</integer>", std::nullopt},
      {"<integer>0x8000000000000000</integer>", std::nullopt},
      {"<integer>512 bytes</integer>", std::nullopt},
      {"<integer></integer>", std::nullopt},
      {"<real>1e3</real>", 1000},
      {"<real>-512</real>", std::nullopt},
      {"<real>nan</real>", std::nullopt},
      {"<string>512</string>", std::nullopt},
      {"<data>NTEy</data>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto report =
        parse(document({nvme({dict({{"device_model", str("SSD")}, {"size_in_bytes", c.size}})})}));
    ASSERT_EQ(report.drives.size(), 1u);
    EXPECT_EQ(report.drives[0].bytes, c.bytes);
  }
}

// Whatever is not an XML property list, or asks the reader for more than a property
// list needs, gives the report without facts, even around a well-formed hardware
// section.
TEST(ParseProfilerOutput, RefusedDocumentsGiveTheFreshReport) {
  // Has both a name and a lock, so a refusal that kept either of them would differ from the fresh
  // report.
  const std::string hardware = section(
      "SPHardwareDataType", {dict({{"machine_name", str("MacBook Pro")},
                                   {"activation_lock_status", str("activation_lock_enabled")}})});
  // The extra markup comes after the good section. The reader has therefore passed valid facts
  // when it meets the fault, and has to drop them again.
  const auto inArray = [&](const std::string& extra) {
    return "<plist version=\"1.0\"><array>" + hardware + extra + "</array></plist>";
  };
  // Opens and closes the same number of arrays, so the markup is well formed and its depth is the
  // only thing to object to.
  const auto nested = [](std::size_t depth) {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) {
      out += "<array>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
      out += "</array>";
    }
    return out;
  };
  std::string attributes;
  // The <= makes one attribute more than the bound. The numbers keep the names distinct, since XML
  // forbids repeated attributes and the tag would otherwise be refused for that reason.
  for (std::size_t i = 0; i <= maxMarkupAttributes; ++i) {
    attributes += " a" + std::to_string(i) + "=\"\"";
  }
  // In the last case the ">" stands inside quotes and does not end the tag, so the attributes
  // behind it still have to be counted. In the depth case maxPlistDepth arrays lie inside a plist,
  // an array and a dictionary, which takes them past the bound.
  const struct {
    const char* name;
    // Texts with a NUL inside are built with an explicit length, 3 and 18 bytes, because a string
    // made from the bare literal would end at the first NUL.
    std::string output;
  } cases[] = {
      {"binary property list", testing::sharedReferencesBplist()},
      {"binary property list header", "bplist00" + document({hardware})},
      {"entity declared by the document",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"activation_lock_enabled\">]>" +
           document({hardware})},
      {"undefined entity",
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"PropertyList-1.0.dtd\">" +
           inArray(section("SPUSBDataType", {dict({{"_name", "<string>&e;</string>"}})}))},
      {"unknown element", inArray("<foo/>")},
      {"element name in other case", inArray("<DICT/>")},
      {"text between elements", inArray("junk")},
      {"value without a key", inArray("<dict><string>x</string></dict>")},
      {"two keys in a row", inArray("<dict><key>a</key><key>b</key><string>x</string></dict>")},
      {"element inside a text", inArray("<dict><key>a</key><string>x<string/></string></dict>")},
      {"nested plist", inArray("<dict><key>a</key><plist/></dict>")},
      {"junk after the document", document({hardware}) + "<junk/>"},
      {"invalid UTF-8", inArray(dict({{"_name", str("\xFF")}}))},
      {"NUL character", inArray(dict({{"_name", str(std::string("a\0b", 3))}}))},
      {"control character in markup", inArray("<dict\x01/>")},
      {"UTF-16", std::string("\xFF\xFE<\0p\0l\0i\0s\0t\0/\0>\0", 18)},
      {"deeper than the bound", inArray(dict({{"_name", nested(maxPlistDepth)}}))},
      {"more attributes than the bound", inArray("<true" + attributes + "/>")},
      {"attributes after a quoted '>'", inArray("<true q=\">\"" + attributes + "/>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.output), freshReport());
  }
  // Signs in comments, CDATA and texts are no attributes.
  const std::string signs(2 * maxMarkupAttributes, '=');
  // The signs stand in a comment, a text and a CDATA section, each time twice as many as the
  // attribute bound. Counting any one of the three as attributes would refuse the document and
  // lose the lock.
  EXPECT_EQ(
      parse(inArray("<!--" + signs + "-->" +
                    section("SPUSBDataType",
                            {dict({{"_name", str(signs)},
                                   {"path", "<string><![CDATA[" + signs + "]]></string>"}})})))
          .activationLock,
      true);
  // Just within the depth bound, the same document is read.
  const std::string deep = inArray(dict({{"_name", nested(maxPlistDepth - 8)}}));
  // The plist, array and dictionary around the nested arrays add three levels, so maxPlistDepth -
  // 8 of them reach maxPlistDepth - 5. Together with the refused case this shows that depth alone
  // makes the difference.
  EXPECT_EQ(parse(deep).activationLock, true);
}

// The outputs that used to take gigabytes or crash the agent are refused at their
// bounds. Their memory is measured by bench/report_bombs/run.
TEST(ParseProfilerOutput, BombsAreRefusedAtTheirBounds) {
  // Inside this namespace, testing means vantorel::report::testing from profiler_bombs.hpp, not
  // GoogleTest's namespace of the same name.
  const struct {
    const char* name;
    std::string output;
  } cases[] = {
      {"400 bytes of shared references", testing::sharedReferencesBplist()},
      {"2 000 000 nested arrays", testing::nestedArrays(2'000'000)},
      {"60 MiB of true values", testing::trueValues(std::size_t{60} << 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.output), freshReport());
  }
  // The element bound is where it says: a hardware section beside a long list of
  // values nobody reads is read up to it, and refused past it.
  const std::string hardware = section(
      "SPHardwareDataType", {dict({{"activation_lock_status", str("activation_lock_enabled")}})});
  // The hardware section comes first and the values go under "_name" of a dictionary without a
  // data type. They add to the element count but never to the report, so the lock alone tells
  // whether the document was accepted.
  const auto withValues = [&](std::size_t count) {
    std::string values = "<array>";
    for (std::size_t i = 0; i < count; ++i) {
      values += "<true/>";
    }
    return document({hardware, dict({{"_name", values + "</array>"}})});
  };
  std::size_t others = 0;  // start tags besides the values
  const std::string bare = withValues(0);
  // Counts each "<" that opens neither an end tag nor the XML declaration. For the document
  // without values that is 13: the plist and root array, 8 in the hardware section, and the
  // dictionary, key and array around the values.
  for (std::size_t at = bare.find('<'); at != std::string::npos; at = bare.find('<', at + 1)) {
    others += bare[at + 1] != '/' && bare[at + 1] != '?' ? 1 : 0;
  }
  // The last count that is accepted and the first that is refused, so a bound that is off by one
  // in either direction fails.
  for (const std::size_t elements : {maxPlistElements, maxPlistElements + 1}) {
    SCOPED_TRACE(elements);
    // Takes off the fixed tags, so that the whole document, and not just the list, has exactly
    // this many elements. The subtraction is unsigned and needs a bound no smaller than that fixed
    // number.
    const std::string output = withValues(elements - others);
    const auto report = parse(output);
    EXPECT_EQ(report.activationLock,
              elements <= maxPlistElements ? std::optional<bool>(true) : std::nullopt);
  }
}

}  // namespace
}  // namespace vantorel::report
