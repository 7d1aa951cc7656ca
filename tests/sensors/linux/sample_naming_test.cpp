#include "sensors/linux/sample_naming.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantorel::sensors::linux_backend {
namespace {

constexpr std::nullopt_t unlabelled = std::nullopt;

// The names of a chip whose inputs are numbered 1, 2, ... in the order given.
std::vector<std::string> namesOf(std::string_view chip,
                                 const std::vector<std::optional<std::string_view>>& labels) {
  std::vector<TemperatureLabel> inputs;
  int index = 0;
  for (const auto& label : labels) {
    inputs.push_back({.index = ++index, .label = label});
  }
  return hwmonSampleNames(chip, inputs);
}

TEST(SampleNaming, NamesEachChipsSensorsSoThatSelectionFindsThem) {
  struct Case {
    const char* what;
    const char* chip;
    std::vector<std::optional<std::string_view>> labels;
    std::vector<std::string> expected;
  };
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
      {"no inputs", "coretemp", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(namesOf(c.chip, c.labels), c.expected);
  }
}

TEST(SampleNaming, UsesTheInputsOwnNumberForAnUnlabelledSensor) {
  const std::vector<TemperatureLabel> inputs{{.index = 3, .label = std::nullopt},
                                             {.index = 7, .label = "Tccd1"}};
  EXPECT_EQ(hwmonSampleNames("k10temp", inputs),
            (std::vector<std::string>{"tdie k10temp temp3", "tdie k10temp Tccd1"}));
}

TEST(SampleNaming, NamesBatteriesAndUDisksDrives) {
  EXPECT_EQ(batterySampleName("BAT0"), "gas gauge battery BAT0");
  EXPECT_EQ(udisksSampleName("Samsung SSD 870 EVO 1TB"), "NAND udisks Samsung SSD 870 EVO 1TB");
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
