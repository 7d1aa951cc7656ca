#include "sensors/linux/device_change_watch.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_device_change_watch.hpp"
#include "fixture_tree.hpp"
#include "sensors/linux/hwmon_sample_source.hpp"
#include "sensors/linux/hwmon_smc_driver.hpp"
#include "sensors/linux/uevent_watch.hpp"
#include "sensors/sensor_reader.hpp"
#include "sensors/smc_reader.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::FakeDeviceChangeWatch;
using testing::ScratchTree;

TEST(ListingSchedule, ListsEveryTimeWithoutAWatchAndOncePerChangeWithOne) {
  ListingSchedule unwatched;
  EXPECT_TRUE(unwatched.listingDue());
  EXPECT_TRUE(unwatched.listingDue());

  auto watch = std::make_shared<FakeDeviceChangeWatch>();
  watch->deviceCameOrWent();  // before the schedule was made: its first listing sees it
  ListingSchedule hid(watch);
  ListingSchedule smc(watch);
  EXPECT_FALSE(hid.listingDue());
  EXPECT_FALSE(smc.listingDue());

  watch->deviceCameOrWent();
  watch->deviceCameOrWent();
  // Two changes between two reads: one listing each, and one reader's listing does not
  // use up the other's.
  EXPECT_TRUE(hid.listingDue());
  EXPECT_FALSE(hid.listingDue());
  EXPECT_TRUE(smc.listingDue());
  EXPECT_FALSE(smc.listingDue());
}

// A chip with one temperature and one fan, added under hwmon<n>.
void addChip(const ScratchTree& tree, int n, const std::string& name) {
  const std::string entry = "hwmon" + std::to_string(n);
  const std::string folder = "sys/devices/platform/" + name + "/hwmon/" + entry;
  tree.write(folder + "/name", name + "\n");
  tree.write(folder + "/temp1_input", "37000\n");
  tree.write(folder + "/fan1_input", "900\n");
  tree.link("sys/class/hwmon/" + entry, "../../devices/platform/" + name + "/hwmon/" + entry);
}

std::vector<std::string> names(HwmonSampleSource& source) {
  std::vector<std::string> out;
  for (const auto& service : source.copyServices().value_or(std::vector<TemperatureService>{})) {
    out.push_back(service.product.value_or("") + (service.celsius ? "" : " (unreadable)"));
  }
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::ranges::find(list, name) != list.end();
}

TEST(HwmonSampleSource, WithAWatchListsTheClassFoldersOnlyWhenADeviceCameOrWent) {
  ScratchTree tree("intel-laptop");
  auto watch = std::make_shared<FakeDeviceChangeWatch>();
  auto watched = HwmonSampleSource::open(tree.root(), watch);
  auto unwatched = HwmonSampleSource::open(tree.root());
  ASSERT_NE(watched, nullptr);
  ASSERT_NE(unwatched, nullptr);
  ASSERT_EQ(names(*watched).size(), 12U);

  addChip(tree, 6, "dockfan");
  EXPECT_TRUE(has(names(*unwatched), "dockfan temp1"));
  EXPECT_FALSE(has(names(*watched), "dockfan temp1"));  // not announced: not listed
  watch->deviceCameOrWent();
  EXPECT_TRUE(has(names(*watched), "dockfan temp1"));
  EXPECT_EQ(names(*watched).size(), 13U);

  // A device that goes unannounced is still noticed by its folder going: its value is
  // unreadable once, and the devices are found anew on the next read.
  tree.remove("sys/class/hwmon/hwmon6");
  tree.remove("sys/devices/platform/dockfan");
  EXPECT_TRUE(has(names(*watched), "dockfan temp1 (unreadable)"));
  EXPECT_FALSE(has(names(*watched), "dockfan temp1"));
  EXPECT_EQ(names(*watched).size(), 12U);

  // Class folders that could not be listed are tried again on every read, change or not.
  tree.remove("sys/class");
  watch->deviceCameOrWent();
  EXPECT_FALSE(watched->copyServices().has_value());
  EXPECT_FALSE(watched->copyServices().has_value());
  addChip(tree, 6, "dockfan");
  EXPECT_TRUE(has(names(*watched), "dockfan temp1"));
}

TEST(HwmonSMCDriver, WithAWatchRebuildsTheKeyTableOnlyWhenADeviceCameOrWent) {
  ScratchTree tree("intel-laptop");
  auto watch = std::make_shared<FakeDeviceChangeWatch>();
  auto driver = HwmonSMCDriver::open(tree.root(), watch);
  ASSERT_NE(driver, nullptr);
  SMCReader smc(std::move(driver));
  ASSERT_EQ(smc.fanSpeeds(), (std::vector<double>{2379}));

  addChip(tree, 6, "dockfan");
  EXPECT_EQ(smc.fanSpeeds(), (std::vector<double>{2379}));
  watch->deviceCameOrWent();
  EXPECT_EQ(smc.fanSpeeds(), (std::vector<double>{900, 2379}));
  EXPECT_EQ(smc.fanSpeeds(), (std::vector<double>{900, 2379}));
}

// A reader over a fixture tree has no watch: what comes is seen on the next read.
TEST(SensorReaderDiscovery, AFixtureTreeIsListedOnEveryRead) {
  ScratchTree tree("intel-laptop");
  const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string savedBus = bus != nullptr ? bus : "";
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::setenv("VANTOREL_SENSORS_SYSFS_ROOT", tree.root().c_str(), 1);
  SensorReader reader;
  ::unsetenv("VANTOREL_SENSORS_SYSFS_ROOT");
  if (bus != nullptr) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus.c_str(), 1);
  }
  const auto now = std::chrono::system_clock::now();
  ASSERT_EQ(reader.readSnapshot(now).fanRPM, (std::vector<std::int64_t>{2379}));
  addChip(tree, 6, "dockfan");
  EXPECT_EQ(reader.readSnapshot(now).fanRPM, (std::vector<std::int64_t>{900, 2379}));
}

TEST(SensorReaderDiscovery, PollsItsWatchOnceARead) {
  ScratchTree tree("intel-laptop");
  auto watch = std::make_shared<FakeDeviceChangeWatch>();
  SensorReader reader(tree.root(), watch);
  const auto now = std::chrono::system_clock::now();
  ASSERT_EQ(reader.readSnapshot(now).fanRPM, (std::vector<std::int64_t>{2379}));
  addChip(tree, 6, "dockfan");
  const int polls = watch->polls;
  EXPECT_EQ(reader.readSnapshot(now).fanRPM, (std::vector<std::int64_t>{2379}));
  EXPECT_EQ(watch->polls, polls + 1);  // one for both sources
  watch->deviceCameOrWent();
  EXPECT_EQ(reader.readSnapshot(now).fanRPM, (std::vector<std::int64_t>{900, 2379}));
  EXPECT_EQ(reader.readSnapshot(now).fanRPM, (std::vector<std::int64_t>{900, 2379}));
}

// A one-shot read takes the devices as its discovery found them instead of listing the
// class folders again: the snapshot must be the one a reader without a watch gives, on
// every kind of machine (a chip that names the die or not, old-style chips, sleeping ones,
// batteries, thermal zones, a tree with nothing at all).
TEST(SensorReaderDiscovery, ASingleReadGivesTheSnapshotOfAnUnwatchedRead) {
  const auto now = std::chrono::system_clock::now();
  for (const char* machine : {"intel-laptop", "amd-desktop", "apple-laptop", "mac-mini",
                              "pi4-desktop", "x13s-laptop", "broken", "empty"}) {
    SCOPED_TRACE(machine);
    SensorReader unwatched(testing::fixtureMachine(machine), nullptr);
    SensorReader once(testing::fixtureMachine(machine), std::make_shared<SingleReadWatch>());
    EXPECT_EQ(once.readSnapshot(now), unwatched.readSnapshot(now));
  }
}

TEST(UeventWatch, NeedsARunningUdev) {
  EXPECT_EQ(openUeventWatch("/nonexistent/udev/control"), nullptr);
}

TEST(UeventWatch, CountsNothingWhileNoDeviceComesOrGoes) {
  ScratchTree tree;
  tree.write("control", "");
  const auto watch = openUeventWatch((tree.root() / "control").c_str());
  if (watch == nullptr) {
    GTEST_SKIP() << "no device monitor can be opened here";
  }
  const auto first = watch->changeCount();
  EXPECT_EQ(watch->changeCount(), first);
  EXPECT_EQ(watch->changeCount(), first);
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
