#include "sensors/linux/hwmon_sample_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixture_tree.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::fixtureMachine;
using testing::ScratchTree;

struct Sample {
  std::string name;
  std::optional<double> celsius;
  friend bool operator==(const Sample&, const Sample&) = default;
};

void PrintTo(const Sample& s, std::ostream* os) {
  *os << '"' << s.name << "\" ";
  if (s.celsius) {
    *os << *s.celsius;
  } else {
    *os << "absent";
  }
}

std::vector<Sample> samples(TemperatureSampleSource& source) {
  const auto services = source.copyServices();
  EXPECT_TRUE(services.has_value());
  std::vector<Sample> out;
  for (const auto& service : services.value_or(std::vector<TemperatureService>{})) {
    out.push_back({service.product.value_or("<no name>"), service.celsius});
  }
  return out;
}

std::optional<double> celsiusOf(const std::vector<Sample>& list, const std::string& name) {
  for (const auto& s : list) {
    if (s.name == name) {
      return s.celsius;
    }
  }
  ADD_FAILURE() << "no sample " << name;
  return std::nullopt;
}

bool listed(const std::vector<Sample>& list, const std::string& name) {
  for (const auto& s : list) {
    if (s.name == name) {
      return true;
    }
  }
  return false;
}

TEST(HwmonSampleSource, NamesAndScalesEverySensorOfALaptop) {
  auto source = HwmonSampleSource::open(fixtureMachine("intel-laptop"));
  ASSERT_NE(source, nullptr);
  // By device path: the ACPI battery, the NVMe drive, coretemp, the ThinkPad EC, then
  // the ACPI thermal zone; the AC adapter and BAT0's own hwmon entries have no inputs.
  const std::vector<Sample> expected = {
      {"gas gauge battery BAT0", 29.8},  // tenths of a degree
      {"NAND nvme Composite", 38.85},    // millidegrees
      {"NAND nvme Sensor 1", 38.85},
      {"NAND nvme Sensor 2", 41.9},
      {"tdie coretemp Package id 0", 52.0},
      {"coretemp Core 0", 50.0},
      {"coretemp Core 1", 49.0},
      {"coretemp Core 2", 51.0},
      {"coretemp Core 3", 48.0},
      {"thinkpad temp1", 52.0},
      {"thinkpad temp2", 45.0},
      {"acpitz temp1", 52.0},
  };
  EXPECT_EQ(samples(*source), expected);
  EXPECT_TRUE(source->suspendedDevices().empty());
}

TEST(HwmonSampleSource, ABrokenValueCostsOnlyItsOwnSample) {
  auto source = HwmonSampleSource::open(fixtureMachine("broken"));
  ASSERT_NE(source, nullptr);
  const std::vector<Sample> expected = {
      {"gas gauge battery BAT0", std::nullopt},  // "abc"
      {"gas gauge battery BAT1", 999.9},         // absurd, but selection's to judge
      // BAT2's type cannot be read (EIO), so it is not known to be a battery.
      {"NAND nvme Composite", std::nullopt},  // "N/A"
      {"NAND nvme temp2", 38.0},              // no label
      {"NAND nvme temp3", 36.0},              // label fails with EIO
      {"NAND nvme Sensor 3", std::nullopt},   // empty value file
      {"tdie k10temp Tctl", std::nullopt},    // EIO
      {"tdie k10temp Tccd1", 250.0},
      {"tdie k10temp Tccd2", 47.0},
      {"tdie k10temp temp5", 99.0},    // unlabelled: k10temp's die sensor on older kernels
      {"it8688 temp1", std::nullopt},  // too large for any integer
      {"it8688 temp2", std::nullopt},  // "4 2"
      // hwmon3 is a link to a device that is gone; hwmon4 has no name.
      {"hwmon4 temp1", 40.0},
  };
  EXPECT_EQ(samples(*source), expected);
}

TEST(HwmonSampleSource, ReadsOldStyleChipsInTheirDeviceFolder) {
  auto source = HwmonSampleSource::open(fixtureMachine("apple-laptop"));
  ASSERT_NE(source, nullptr);
  const auto list = samples(*source);
  EXPECT_EQ(celsiusOf(list, "applesmc TB0T"), 30.5);
  EXPECT_EQ(celsiusOf(list, "applesmc Ts0S"), 36.5);
  EXPECT_EQ(celsiusOf(list, "NAND drivetemp temp1"), 35.0);
  // The battery has no temp file, so it offers no sample.
  EXPECT_FALSE(listed(list, "gas gauge battery BAT0"));
}

TEST(HwmonSampleSource, SaysWhichFileEachValueComesFrom) {
  struct Case {
    const char* machine;
    const char* name;
    const char* origin;
  };
  const Case cases[] = {
      {"intel-laptop", "tdie coretemp Package id 0", "hwmon4/temp1_input"},
      {"intel-laptop", "gas gauge battery BAT0", "power_supply/BAT0/temp"},
      // An old-style driver's files are in the device folder.
      {"apple-laptop", "applesmc TB0T", "hwmon0/device/temp1_input"},
      // Unreadable values keep their origin.
      {"broken", "tdie k10temp Tctl", "hwmon0/temp1_input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = HwmonSampleSource::open(fixtureMachine(c.machine));
    ASSERT_NE(source, nullptr);
    const auto services = source->copyServices().value_or(std::vector<TemperatureService>{});
    const auto found = std::ranges::find(services, std::optional<std::string>(c.name),
                                         &TemperatureService::product);
    ASSERT_NE(found, services.end());
    EXPECT_EQ(found->origin, c.origin);
  }
}

TEST(HwmonSampleSource, LeavesRuntimeSuspendedDevicesAsleep) {
  ScratchTree tree("amd-desktop");
  const std::string gpu = "sys/devices/pci0000:00/0000:00:03.1/0000:0b:00.0/0000:0c:00.0";
  const std::string junction = gpu + "/hwmon/hwmon1/temp2_input";
  // Asleep at discovery: its labels are not read either.
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  auto list = samples(*source);
  EXPECT_EQ(list.size(), 13U);
  EXPECT_EQ(source->suspendedDevices(), std::vector<std::string>{"amdgpu (/" + gpu + ")"});

  tree.write(gpu + "/power/runtime_status", "active\n");
  tree.write(junction, "66000\n");
  list = samples(*source);
  EXPECT_EQ(list.size(), 16U);
  // In device-path order, between the NVMe drive and k10temp.
  EXPECT_EQ(list[6], (Sample{"amdgpu edge", 40.0}));
  EXPECT_EQ(list[7], (Sample{"amdgpu junction", 66.0}));
  EXPECT_TRUE(source->suspendedDevices().empty());

  tree.write(gpu + "/power/runtime_status", "suspended\n");
  EXPECT_EQ(samples(*source).size(), 13U);
}

TEST(HwmonSampleSource, ReadsValuesAnewOnEveryCall) {
  ScratchTree tree("intel-laptop");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  const std::string package = "sys/devices/platform/coretemp.0/hwmon/hwmon4/temp1_input";
  EXPECT_EQ(celsiusOf(samples(*source), "tdie coretemp Package id 0"), 52.0);
  tree.write(package, "71500\n");
  EXPECT_EQ(celsiusOf(samples(*source), "tdie coretemp Package id 0"), 71.5);
  tree.write(package, "N/A\n");
  EXPECT_EQ(celsiusOf(samples(*source), "tdie coretemp Package id 0"), std::nullopt);
  tree.write("sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0/temp", "-15\n");
  EXPECT_EQ(celsiusOf(samples(*source), "gas gauge battery BAT0"), -1.5);
}

TEST(HwmonSampleSource, AFileThatVanishesCostsOnlyItsValue) {
  ScratchTree tree("intel-laptop");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  tree.remove("sys/devices/platform/coretemp.0/hwmon/hwmon4/temp2_input");
  const auto list = samples(*source);
  EXPECT_EQ(celsiusOf(list, "coretemp Core 0"), std::nullopt);
  EXPECT_EQ(celsiusOf(list, "coretemp Core 1"), 49.0);
  EXPECT_EQ(list.size(), 12U);
}

TEST(HwmonSampleSource, FollowsDevicesThatComeAndGo) {
  ScratchTree tree("intel-laptop");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(listed(samples(*source), "NAND nvme Composite"));

  // The drive is removed: its class entry and its device folder go.
  tree.remove("sys/class/hwmon/hwmon2");
  tree.remove("sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0");
  auto list = samples(*source);
  EXPECT_FALSE(listed(list, "NAND nvme Composite"));
  EXPECT_EQ(list.size(), 9U);

  // A new drive takes the same number: the chip is known by its device, not by N.
  const std::string drive = "sys/devices/pci0000:00/0000:00:1c.0/0000:04:00.0/nvme/nvme1";
  tree.write(drive + "/hwmon/hwmon2/name", "nvme\n");
  tree.write(drive + "/hwmon/hwmon2/temp1_label", "Composite\n");
  tree.write(drive + "/hwmon/hwmon2/temp1_input", "33000\n");
  tree.link("sys/class/hwmon/hwmon2",
            "../../devices/pci0000:00/0000:00:1c.0/0000:04:00.0/nvme/nvme1/hwmon/hwmon2");
  list = samples(*source);
  EXPECT_EQ(celsiusOf(list, "NAND nvme Composite"), 33.0);
  EXPECT_EQ(list.size(), 10U);
}

TEST(HwmonSampleSource, NoticesAChipReplacedUnderTheSameNumber) {
  ScratchTree tree("intel-laptop");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(samples(*source).size(), 12U);
  // Between two reads hwmon5 goes away and another chip gets its number: the class
  // folder lists the same names, but the cached folder is gone.
  tree.remove("sys/class/hwmon/hwmon5");
  tree.remove("sys/devices/platform/thinkpad_hwmon");
  tree.write("sys/devices/virtual/hwmon/hwmon5/name", "iwlwifi_1\n");
  tree.write("sys/devices/virtual/hwmon/hwmon5/temp1_input", "41000\n");
  tree.link("sys/class/hwmon/hwmon5", "../../devices/virtual/hwmon/hwmon5");
  auto list = samples(*source);
  EXPECT_EQ(celsiusOf(list, "thinkpad temp1"), std::nullopt);  // read before it was known gone
  list = samples(*source);
  EXPECT_FALSE(listed(list, "thinkpad temp1"));
  EXPECT_EQ(celsiusOf(list, "iwlwifi_1 temp1"), 41.0);
}

TEST(HwmonSampleSource, KeepsReadingADeviceThatCameBackAtTheSamePath) {
  ScratchTree tree("intel-laptop");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(celsiusOf(samples(*source), "tdie coretemp Package id 0"), 52.0);
  // The driver is unbound and bound again: a new folder with the same path and files.
  const std::string chip = "sys/devices/platform/coretemp.0/hwmon/hwmon4";
  tree.remove(chip);
  tree.write(chip + "/name", "coretemp\n");
  tree.write(chip + "/temp1_label", "Package id 0\n");
  tree.write(chip + "/temp1_input", "64000\n");
  tree.link(chip + "/device", "../..");
  // The first read notices the change and still reads what is there; the next one has
  // found the chip's new inputs.
  auto list = samples(*source);
  EXPECT_EQ(celsiusOf(list, "tdie coretemp Package id 0"), 64.0);
  EXPECT_EQ(celsiusOf(list, "coretemp Core 0"), std::nullopt);
  tree.write(chip + "/temp1_input", "65000\n");
  list = samples(*source);
  EXPECT_EQ(celsiusOf(list, "tdie coretemp Package id 0"), 65.0);
  EXPECT_FALSE(listed(list, "coretemp Core 0"));
}

TEST(HwmonSampleSource, OpensOnlyWhereAClassFolderExists) {
  EXPECT_EQ(HwmonSampleSource::open(fixtureMachine("no-such-machine")), nullptr);
  ScratchTree tree;
  tree.write("sys/devices/README", "");
  EXPECT_EQ(HwmonSampleSource::open(tree.root()), nullptr);

  tree.write("sys/class/power_supply/.keep", "");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(samples(*source).empty());

  tree.remove("sys/class");
  EXPECT_FALSE(source->copyServices().has_value());
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
