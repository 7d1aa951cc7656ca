#include "sensors/linux/sample_naming.hpp"

#include <gtest/gtest.h>

namespace vantorel::sensors::linux_backend {
namespace {

TEST(SampleNaming, NamesSamplesSoThatSelectionFindsThem) {
  struct Case {
    const char* chip;
    std::optional<std::string_view> label;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"coretemp", "Package id 0", 1, "tdie coretemp Package id 0"},
      {"coretemp", "Package id 1", 2, "tdie coretemp Package id 1"},
      {"coretemp", "Core 0", 2, "coretemp Core 0"},
      {"k10temp", "Tctl", 1, "tdie k10temp Tctl"},
      {"k10temp", "Tdie", 2, "tdie k10temp Tdie"},
      {"k10temp", "Tccd1", 3, "tdie k10temp Tccd1"},
      {"zenpower", "Tccd8", 10, "tdie zenpower Tccd8"},
      {"zenpower", "SVI2_Core", 1, "zenpower SVI2_Core"},
      // Only the chips whose labels mean the die: a board chip with the same label is not.
      {"nct6798", "Tctl", 1, "nct6798 Tctl"},
      // Without its label a die sensor cannot be told from the others.
      {"k10temp", std::nullopt, 1, "k10temp temp1"},
      {"nvme", "Composite", 1, "NAND nvme Composite"},
      {"nvme", std::nullopt, 2, "NAND nvme temp2"},
      {"drivetemp", std::nullopt, 1, "NAND drivetemp temp1"},
      {"amdgpu", "edge", 1, "amdgpu edge"},
      {"acpitz", "", 1, "acpitz temp1"},  // an empty label counts as none
      {"applesmc", "TB0T", 1, "applesmc TB0T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(hwmonSampleName(c.chip, c.label, c.index), c.expected);
  }
  EXPECT_EQ(batterySampleName("BAT0"), "gas gauge battery BAT0");
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
