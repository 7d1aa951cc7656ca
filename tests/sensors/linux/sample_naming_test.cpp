/*
 * Pins down the names given to temperature samples, which decide what a sample counts as later on.
 * A chip name and its labels go into hwmonSampleNames and come back as one name per input, marked
 * "tdie" for the processor die or "NAND" for storage; thermal zones, batteries and UDisks drives
 * have functions of their own. Most cases sit in tables, and many are near misses that must stay
 * unmarked. A new driver or label rule therefore needs a row for what it takes and one for what it
 * must leave alone.
 */
#include "sensors/linux/sample_naming.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantorel::sensors::linux_backend {
namespace {

// A short word for "no label" that keeps the tables below readable; it converts to an empty
// optional wherever a label is expected.
constexpr std::nullopt_t unlabelled = std::nullopt;

// The names of a chip whose inputs are numbered 1, 2, ... in the order given.
std::vector<std::string> namesOf(std::string_view chip,
                                 const std::vector<std::optional<std::string_view>>& labels) {
  // The labels are views, not copies, so the text behind them has to outlive the call; the tables
  // use literals, which do.
  std::vector<TemperatureLabel> inputs;
  int index = 0;
  for (const auto& label : labels) {
    // Counts up before use, so the first input is number 1, as in temp1_input. The fifth label of
    // a row is thus the one that may show up as temp5.
    inputs.push_back({.index = ++index, .label = label});
  }
  return hwmonSampleNames(chip, inputs);
}

TEST(SampleNaming, NamesEachChipsSensorsSoThatSelectionFindsThem) {
  // The field what is a description for the trace of a failing row; it takes no part in the check.
  struct Case {
    const char* what;
    const char* chip;
    std::vector<std::optional<std::string_view>> labels;
    std::vector<std::string> expected;
  };
  // An expected name is the mark, if there is one, then the chip name in its given spelling, then
  // the label, or tempN where the label is missing or empty. For coretemp the mark depends on the
  // whole set of labels: next to "Package id 0" the cores stay bare, but without a package sensor
  // "Core 0" becomes "tdie coretemp Core 0". "Package id x" does not count as a package, so the
  // core beside it is marked.
  const Case cases[] = {
      {"coretemp with a package sensor: the cores feed nothing",
       "coretemp",
       {"Package id 0", "Core 0", "Core 1"},
       {"tdie coretemp Package id 0", "coretemp Core 0", "coretemp Core 1"}},
      {"coretemp of old kernels: the package by its physical id",
       "coretemp",
       {"Physical id 1", "Core 0"},
       {"tdie coretemp Physical id 1", "coretemp Core 0"}},
      // Core 2, Atom, Nehalem: per-core sensors only, which then stand for the die.
      {"coretemp with cores only",
       "coretemp",
       {"Core 0", "Core 1", "Core 12"},
       {"tdie coretemp Core 0", "tdie coretemp Core 1", "tdie coretemp Core 12"}},
      {"a core label that is not a core number's",
       "coretemp",
       {"Core", "Cores 0", "Core x", "Core 1a", unlabelled},
       {"coretemp Core", "coretemp Cores 0", "coretemp Core x", "coretemp Core 1a",
        "coretemp temp5"}},
      {"a package label that is not a package number's",
       "coretemp",
       {"Package id", "Package id x", "Core 0"},
       {"coretemp Package id", "coretemp Package id x", "tdie coretemp Core 0"}},
      {"k10temp on Zen",
       "k10temp",
       {"Tctl", "Tdie", "Tccd1", "Tccd2"},
       {"tdie k10temp Tctl", "tdie k10temp Tdie", "tdie k10temp Tccd1", "tdie k10temp Tccd2"}},
      {"k10temp of older kernels and pre-Zen parts: its sensor unlabelled",
       "k10temp",
       {unlabelled, ""},  // an empty label says no more than none
       {"tdie k10temp temp1", "tdie k10temp temp2"}},
      {"k10temp with another label", "k10temp", {"Tsb"}, {"k10temp Tsb"}},
      {"zenpower",
       "zenpower",
       {"Tdie", "Tctl", "Tccd8", "SVI2_Core", unlabelled},
       {"tdie zenpower Tdie", "tdie zenpower Tctl", "tdie zenpower Tccd8", "zenpower SVI2_Core",
        "zenpower temp5"}},  // only k10temp's unlabelled sensor is the die
      {"k8temp: every sensor",
       "k8temp",
       {"Core0 Temp", "Core1 Temp", unlabelled},
       {"tdie k8temp Core0 Temp", "tdie k8temp Core1 Temp", "tdie k8temp temp3"}},
      {"applesmc die and core keys, not proximity, heatsink or GPU",
       "applesmc",
       {"TC0D", "TC0E", "TC0F", "TCXC", "TC0C", "TC9C", "TC1c", "TCXc", "TC0P", "TC0H", "TCGC",
        "TB0T", "tc0d", "TC0DX", "TCAC"},
       {"tdie applesmc TC0D", "tdie applesmc TC0E", "tdie applesmc TC0F", "tdie applesmc TCXC",
        "tdie applesmc TC0C", "tdie applesmc TC9C", "tdie applesmc TC1c", "tdie applesmc TCXc",
        "applesmc TC0P", "applesmc TC0H", "applesmc TCGC", "applesmc TB0T", "applesmc tc0d",
        "applesmc TC0DX", "applesmc TCAC"}},
      {"applesmc last letter in lower case",
       "applesmc",
       {"TC0d", "TC0e"},
       {"tdie applesmc TC0d", "tdie applesmc TC0e"}},
      {"dell_smm: the CPU sensor",
       "dell_smm",
       {"CPU", "Ambient", "SODIMM", "Other"},
       {"tdie dell_smm CPU", "dell_smm Ambient", "dell_smm SODIMM", "dell_smm Other"}},
      {"thinkpad labelled and unlabelled",
       "thinkpad",
       {"CPU", "GPU", unlabelled},
       {"tdie thinkpad CPU", "thinkpad GPU", "thinkpad temp3"}},
      {"asus_wmi_sensors: CPU and a word after it",
       "asus_wmi_sensors",
       {"CPU Temperature", "CPU_Opt", "CPUTIN", "Motherboard Temperature"},
       {"tdie asus_wmi_sensors CPU Temperature", "asus_wmi_sensors CPU_Opt",
        "asus_wmi_sensors CPUTIN", "asus_wmi_sensors Motherboard Temperature"}},
      {"asusec", "asusec", {"CPU", "Chipset"}, {"tdie asusec CPU", "asusec Chipset"}},
      {"system76_acpi",
       "system76_acpi",
       {"CPU temp", "GPU temp"},
       {"tdie system76_acpi CPU temp", "system76_acpi GPU temp"}},
      // Only the drivers of the table: a board chip with the same labels is not the die.
      {"a board chip",
       "nct6798",
       {"Tctl", "CPU", "Core 0", unlabelled},
       {"nct6798 Tctl", "nct6798 CPU", "nct6798 Core 0", "nct6798 temp4"}},
      {"chip names in any case", "CoreTemp", {"Package id 0"}, {"tdie CoreTemp Package id 0"}},
      {"nvme", "nvme", {"Composite", unlabelled}, {"NAND nvme Composite", "NAND nvme temp2"}},
      {"drivetemp", "drivetemp", {unlabelled}, {"NAND drivetemp temp1"}},
      {"others", "acpitz", {unlabelled}, {"acpitz temp1"}},
      // ARM: every sensor of a chip made for a die zone, whatever its label.
      {"Raspberry Pi CPU zone", "cpu_thermal", {unlabelled}, {"tdie cpu_thermal temp1"}},
      {"a die zone's chip of an older kernel, with '-'",
       "CPU-therm",
       {unlabelled},
       {"tdie CPU-therm temp1"}},
      {"Rockchip 4.4 kernels' CPU chip", "cpu", {"CPU Temp"}, {"tdie cpu CPU Temp"}},
      {"its GPU chip", "gpu", {"GPU Temp"}, {"gpu GPU Temp"}},
      {"Raspberry Pi 5 I/O chip", "rp1_adc", {unlabelled}, {"rp1_adc temp1"}},
      {"Ampere Altra",
       "altra_hwmon",
       {"SoC Temp 000", "DIMM Temp 000"},
       {"tdie altra_hwmon SoC Temp 000", "altra_hwmon DIMM Temp 000"}},
      {"APM X-Gene",
       "apm_xgene",
       {"SoC Temperature", "soc temp", "DIMM0 Temperature"},
       {"tdie apm_xgene SoC Temperature", "tdie apm_xgene soc temp",
        "apm_xgene DIMM0 Temperature"}},
      {"Amlogic SCP firmware",
       "scpi_sensors",
       {"aml_thermal", "AML_THERMAL", "aml_thermal2", unlabelled},
       {"tdie scpi_sensors aml_thermal", "tdie scpi_sensors AML_THERMAL",
        "scpi_sensors aml_thermal2", "scpi_sensors temp4"}},
      {"SoC labels count only on their drivers", "nct6798", {"SoC Temp"}, {"nct6798 SoC Temp"}},
      {"no inputs", "coretemp", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole list, so the order of the inputs and the number of names are checked
    // along with the text.
    EXPECT_EQ(namesOf(c.chip, c.labels), c.expected);
  }
}

// The name of a thermal zone alone has to decide here, as there is no label to help. A wrong yes
// would let a GPU or memory zone pass for the processor.
TEST(SampleNaming, TellsTheDiesThermalZonesFromTheOthers) {
  struct Case {
    const char* name;
    bool die;
  };
  // Case does not matter, and '-' counts as '_'. A number is optional after "bigcore" or "cpu_big"
  // but required after "cluster": cluster0_thermal passes, cluster_thermal does not. "cpu" may
  // stand alone, yet "cpu0" needs the ending. The match covers the whole name, so
  // bigcore0_thermals fails on its last letter.
  const Case cases[] = {
      {"cpu_thermal", true},
      {"cpu-thermal", true},  // device trees' spelling, kept by older kernels
      {"CPU-Thermal", true},
      {"soc_thermal", true},
      {"soc-thermal", true},
      {"package_thermal", true},
      {"bcm2835_thermal", true},
      {"cpu0_thermal", true},
      {"cpu7-thermal", true},
      {"cpu12_thermal", true},
      {"cpu0_1_thermal", true},
      {"cpu2-3-thermal", true},
      {"cpu_big0_thermal", true},
      {"cpu-big1-thermal", true},
      {"cpu_big_thermal", true},
      {"cpu_little2_thermal", true},
      {"cpu_little_thermal", true},
      {"bigcore0_thermal", true},
      {"bigcore_thermal", true},
      {"littlecore_thermal", true},
      {"littlecore1-thermal", true},
      {"cluster0_thermal", true},
      {"cluster1-thermal", true},
      {"CPU-therm", true},
      {"cpu_therm", true},
      {"cpu", true},
      {"CPU", true},
      // Not the die.
      {"gpu_thermal", false},
      {"gpu-thermal", false},
      {"ddr_thermal", false},
      {"center_thermal", false},
      {"npu_thermal", false},
      {"nna_thermal", false},
      {"mem_thermal", false},
      {"skin_temp_thermal", false},
      {"modem_thermal", false},
      {"pm8280_1_thermal", false},
      {"rp1_adc", false},
      {"thermal-fan-est.37", false},
      {"GPU-therm", false},
      {"tj-thermal", false},
      {"soc0-thermal", false},
      {"x86_pkg_temp", false},
      {"acpitz", false},
      {"TCPU", false},
      // Near misses: a number where none belongs, none where one must be, more after it.
      {"cpu_thermal0", false},
      {"cpux_thermal", false},
      {"cpu_0_thermal", false},
      {"cpu0__thermal", false},
      {"cpu0_thermal_", false},
      {"cluster_thermal", false},
      {"bigcore0_thermals", false},
      {"cpu0", false},
      {"cpus", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the one expectation below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isDieThermalName(c.name), c.die);
  }
}

TEST(SampleNaming, NamesAZoneReadOnItsOwnByItsType) {
  // The zone's type is kept as it is, with its '-' and capitals; the mark is put in front. Both
  // names used here are ones that the table above accepts as the die.
  EXPECT_EQ(thermalZoneSampleName("cpu-thermal"), "tdie cpu-thermal");
  EXPECT_EQ(thermalZoneSampleName("CPU-therm"), "tdie CPU-therm");
}

TEST(SampleNaming, TellsWhichNamesFeedTheChip) {
  EXPECT_TRUE(namesChipSample("tdie coretemp Package id 0"));
  // The mark is found in any case and at any place in the name, so a label that happens to contain
  // it makes even a board chip's sensor count.
  EXPECT_TRUE(namesChipSample("nct6798 TDIE"));  // the selection takes it too
  EXPECT_FALSE(namesChipSample("gpu_thermal temp1"));
  // A storage mark must not be taken for the die's.
  EXPECT_FALSE(namesChipSample("NAND nvme Composite"));
}

TEST(SampleNaming, UsesTheInputsOwnNumberForAnUnlabelledSensor) {
  // The numbers have gaps on purpose: the first input is number 3, so a name made from its
  // position in the list would wrongly read temp1.
  const std::vector<TemperatureLabel> inputs{{.index = 3, .label = std::nullopt},
                                             {.index = 7, .label = "Tccd1"}};
  // The number 7 does not appear in the second name, because a label replaces the number.
  EXPECT_EQ(hwmonSampleNames("k10temp", inputs),
            (std::vector<std::string>{"tdie k10temp temp3", "tdie k10temp Tccd1"}));
}

TEST(SampleNaming, NamesBatteriesAndUDisksDrives) {
  // The prefix is part of the expected text, so a change to its wording has to be made here as
  // well.
  EXPECT_EQ(batterySampleName("BAT0"), "gas gauge battery BAT0");
  // The drive's model follows the mark unchanged, spaces included; the name is not cut at the
  // first word.
  EXPECT_EQ(udisksSampleName("Samsung SSD 870 EVO 1TB"), "NAND udisks Samsung SSD 870 EVO 1TB");
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
