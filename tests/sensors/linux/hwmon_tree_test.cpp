/*
 * Checks the two steps that turn a sysfs tree into a list of chips: listing a class folder, and
 * resolving its entries to devices with their fans and temperatures. The trees are built in a
 * scratch folder, with relative links like those of sysfs, and the results are compared as full
 * paths.
 */
#include "sensors/linux/hwmon_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture_tree.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::ScratchTree;

TEST(ListClassFolder, ListsEveryEntryOfALargeFolderInOrder) {
  ScratchTree tree;
  std::vector<std::string> expected;
  // Far more than one read of the directory delivers.
  for (int i = 0; i < 1500; ++i) {
    // The numbers are not padded, so text order puts entry 10 before entry 2; expected is sorted
    // the same way before the comparison.
    const std::string name = "power_supply_entry_with_a_long_name_" + std::to_string(i);
    tree.write("class/" + name, "");
    expected.push_back(name);
  }
  // The dot file is left out of expected on purpose: the listing has to skip it.
  tree.write("class/.gitkeep", "");
  std::ranges::sort(expected);
  EXPECT_EQ(listClassFolder((tree.root() / "class").string()), expected);
  // A missing folder, or a plain file in its place, gives no value, which is not the same as an
  // empty list.
  EXPECT_FALSE(listClassFolder((tree.root() / "missing").string()).has_value());
  EXPECT_FALSE(listClassFolder((tree.root() / "class/.gitkeep").string()).has_value());
}

TEST(DiscoverDevices, FindsOldAndNewStyleChipsByTheirDevice) {
  ScratchTree tree;
  // New style: attributes in hwmon0 itself, beside the device link.
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon1/name", "coretemp\n");
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon1/temp10_input", "1\n");
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon1/temp2_input", "1\n");
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon1/temp2_label", "Core 0\n");
  tree.link("sys/devices/platform/coretemp.0/hwmon/hwmon1/device", "../..");
  tree.link("sys/class/hwmon/hwmon1", "../../devices/platform/coretemp.0/hwmon/hwmon1");
  // Old style: hwmon0 holds only the link; the device folder holds the attributes.
  tree.write("sys/devices/platform/applesmc.768/name", "applesmc\n");
  tree.write("sys/devices/platform/applesmc.768/fan1_input", "1\n");
  tree.write("sys/devices/platform/applesmc.768/power/runtime_status", "active\n");
  tree.write("sys/devices/platform/applesmc.768/hwmon/hwmon0/uevent", "");
  tree.link("sys/devices/platform/applesmc.768/hwmon/hwmon0/device", "../..");
  tree.link("sys/class/hwmon/hwmon0", "../../devices/platform/applesmc.768/hwmon/hwmon0");

  // The paths below are compared as text, so links in the scratch folder's own path have to be
  // resolved first.
  const auto root = std::filesystem::canonical(tree.root()).string();
  const auto devices = discoverDevices(root, listClasses(root, true));
  ASSERT_EQ(devices.size(), 2U);
  EXPECT_EQ(devices[0].name, "applesmc");  // platform/applesmc.768 before platform/coretemp.0
  EXPECT_EQ(devices[0].folder, root + "/sys/devices/platform/applesmc.768");
  EXPECT_EQ(devices[0].entry, "hwmon0");
  EXPECT_EQ(devices[0].runtimeStatusPath,
            root + "/sys/class/hwmon/hwmon0/device/power/runtime_status");
  ASSERT_EQ(devices[0].fans.size(), 1U);
  EXPECT_EQ(devices[1].name, "coretemp");
  EXPECT_EQ(devices[1].devicePath, root + "/sys/devices/platform/coretemp.0");
  // This chip has no power/runtime_status file, and an empty path is how the device says so.
  EXPECT_TRUE(devices[1].runtimeStatusPath.empty());
  ASSERT_EQ(devices[1].temperatures.size(), 2U);
  EXPECT_EQ(devices[1].temperatures[0].index, 2);  // by number, not by text
  EXPECT_EQ(devices[1].temperatures[0].label, "Core 0");
  EXPECT_EQ(devices[1].temperatures[1].index, 10);
  EXPECT_FALSE(devices[1].temperatures[1].label.has_value());
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
