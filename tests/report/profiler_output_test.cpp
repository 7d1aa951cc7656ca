#include "report/profiler_output.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>

#include "report/report_coding.hpp"
#include "report_printing.hpp"

namespace vantorel::report {
namespace {

using namespace std::chrono;

const system_clock::time_point readTime = sys_days{2024y / 11 / 2} + 9h + 41min + 18s + 250ms;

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
      default:
        out += c;
    }
  }
  return out;
}

std::string str(std::string_view text) {
  return "<string>" + escaped(text) + "</string>";
}
std::string integer(std::string_view digits) {
  return "<integer>" + std::string(digits) + "</integer>";
}

std::string dict(std::initializer_list<std::pair<std::string_view, std::string>> members) {
  std::string out = "<dict>";
  for (const auto& [key, value] : members) {
    out += "<key>" + escaped(key) + "</key>" + value;
  }
  return out + "</dict>";
}

std::string array(std::initializer_list<std::string> elements) {
  std::string out = "<array>";
  for (const auto& element : elements) {
    out += element;
  }
  return out + "</array>";
}

std::string section(std::string_view dataType, std::initializer_list<std::string> items) {
  return dict({{"_dataType", str(dataType)}, {"_items", array(items)}});
}

std::string document(std::initializer_list<std::string> sections) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + array(sections) +
         "</plist>\n";
}

HardwareReport parse(const std::string& output) {
  return parseProfilerOutput(output, readTime);
}

HardwareReport freshReport() {
  HardwareReport r;
  r.readAt = readTime;
  return r;
}

TEST(ParseProfilerOutput, RealisticOutputsGiveTheirExpectedReports) {
  for (const char* name : {"macbook_pro", "imac_intel"}) {
    SCOPED_TRACE(name);
    const auto expected = decodeReport(fixture(std::string(name) + ".json"));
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
    const auto report = parse(fixture(c.file));
    EXPECT_EQ(report.activationLock, c.lock);
    EXPECT_EQ(report.modelName, "MacBook Air");
    EXPECT_EQ(report.chip, "Apple M1");
  }
}

TEST(ParseProfilerOutput, UnusableDocumentsGiveTheFreshReport) {
  const std::string hardware =
      section("SPHardwareDataType", {dict({{"machine_name", str("MacBook Pro")}})});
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
  const std::string item =
      array({dict({{"machine_name", str("MacBook Pro")},
                   {"activation_lock_status", str("activation_lock_enabled")}})});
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
  EXPECT_EQ(report.activationLock, true);
}

TEST(ParseProfilerOutput, LockStatusMustMatchExactly) {
  for (const char* status : {"Activation_Lock_Enabled", "activation_lock_enabled_pending",
                             "enabled", "activation_lock_enabled\u200b"}) {
    SCOPED_TRACE(status);
    const auto report = parse(document(
        {section("SPHardwareDataType", {dict({{"activation_lock_status", str(status)}})})}));
    EXPECT_EQ(report.activationLock, std::nullopt);
  }
}

TEST(ParseProfilerOutput, SecondHardwareSectionReplacesTextsButKeepsAnUnstatedLock) {
  const std::string first = section(
      "SPHardwareDataType", {dict({{"machine_name", str("MacBook Pro")},
                                   {"machine_model", str("Mac14,10")},
                                   {"model_number", str("MPHE3LL/A")},
                                   {"chip_type", str("Apple M2 Pro")},
                                   {"activation_lock_status", str("activation_lock_enabled")}})});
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
    EXPECT_EQ(report.modelIdentifier, std::nullopt);
    EXPECT_EQ(report.modelNumber, std::nullopt);
    EXPECT_EQ(report.chip, std::nullopt);
    EXPECT_EQ(report.activationLock, c.lock);
  }
}

std::string gpu(std::string cores, std::initializer_list<std::string> displays = {}) {
  return dict({{"sppci_device_type", str("spdisplays_gpu")},
               {"sppci_cores", std::move(cores)},
               {"spdisplays_ndrvs", array(displays)}});
}

TEST(ParseProfilerOutput, FirstPositiveGpuCoreCountWins) {
  const auto report = parse(
      document({section("SPDisplaysDataType",
                        {gpu(str("0")), gpu(str("-4")), gpu(str("8 cores")), gpu(integer("12")),
                         // Not a GPU: its count never counts, but its display does.
                         dict({{"sppci_device_type", str("spdisplays_display")},
                               {"sppci_cores", str("32")},
                               {"spdisplays_ndrvs", array({dict({{"_name", str("Sidecar")}})})}}),
                         gpu(str(" 10\n")), gpu(str("16"))})}));
  EXPECT_EQ(report.gpuCores, 10);
  ASSERT_EQ(report.displays.size(), 1u);
  EXPECT_EQ(report.displays[0].name, "Sidecar");
}

TEST(ParseProfilerOutput, DisplayKindNameAndBuiltIn) {
  const struct {
    const char* name;
    std::string display;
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
    const auto report = parse(document(
        {section("SPDisplaysDataType", {dict({{"spdisplays_ndrvs", array({c.display})}})})}));
    ASSERT_EQ(report.displays.size(), 1u);
    EXPECT_EQ(report.displays[0], c.expected);
  }
}

TEST(ParseProfilerOutput, DisplaysAccumulateAcrossEntriesAndSections) {
  const auto named = [](std::string_view name) { return dict({{"_name", str(name)}}); };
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
  EXPECT_EQ(report.gpuCores, 8);
}

std::string nvme(std::initializer_list<std::string> drives) {
  return section("SPNVMeDataType", {dict({{"_items", array(drives)}})});
}

TEST(ParseProfilerOutput, DriveCapacity) {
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
    ASSERT_EQ(report.drives.size(), 1u);
    EXPECT_EQ(report.drives[0].bytes, c.bytes);
  }
}

TEST(ParseProfilerOutput, DriveModelSmartAndBuiltIn) {
  const struct {
    const char* name;
    std::string drive;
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

std::string airport(std::initializer_list<std::string> interfaces) {
  return section("SPAirPortDataType",
                 {dict({{"spairport_airport_interfaces", array(interfaces)}})});
}

std::string wifi(std::string_view modes) {
  return dict({{"spairport_supported_phymodes", str(modes)}});
}

TEST(ParseProfilerOutput, FirstInterfaceWithModesDecidesTheWifiStandard) {
  const std::string noModes = dict({{"_name", str("awdl0")}});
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
  const auto health = [](std::string info) {
    return dict({{"sppower_battery_health_info", std::move(info)}});
  };
  const auto report = parse(document({section(
      "SPPowerDataType", {dict({{"_name", str("sppower_information")}}),
                          health(str("Good")),  // not a dictionary
                          health(dict({{"sppower_battery_cycle_count", integer("143")}})),
                          health(dict({{"sppower_battery_health", str(" \n")}})),
                          health(dict({{"sppower_battery_health", str(" Service Recommended ")}})),
                          health(dict({{"sppower_battery_health", str("Good")}}))})}));
  EXPECT_EQ(report.batteryCondition, "Service Recommended");
  EXPECT_EQ(report.batteryConditionReadAt, readTime);

  const auto none = parse(document({section("SPPowerDataType", {health(dict({}))})}));
  EXPECT_EQ(none.batteryCondition, std::nullopt);
  EXPECT_EQ(none.batteryConditionReadAt, std::nullopt);
}

}  // namespace
}  // namespace vantorel::report
