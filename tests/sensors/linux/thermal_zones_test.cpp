// The die's thermal zones, read through the hwmon sample source where no hwmon chip names
// the die.
#include "sensors/linux/thermal_zones.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_device_change_watch.hpp"
#include "fixture_tree.hpp"
#include "sensors/linux/hwmon_sample_source.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::FakeDeviceChangeWatch;
using testing::fixtureMachine;
using testing::ScratchTree;

struct Sample {
  std::string name;
  std::optional<double> celsius;
  std::string origin;
  friend bool operator==(const Sample&, const Sample&) = default;
};

void PrintTo(const Sample& s, std::ostream* os) {
  *os << '"' << s.name << "\" " << (s.celsius ? std::to_string(*s.celsius) : "absent") << " from "
      << s.origin;
}

std::vector<Sample> samples(TemperatureSampleSource& source) {
  const auto services = source.copyServices();
  EXPECT_TRUE(services.has_value());
  std::vector<Sample> out;
  for (const auto& service : services.value_or(std::vector<TemperatureService>{})) {
    out.push_back({service.product.value_or("<no name>"), service.celsius, service.origin});
  }
  return out;
}

// A thermal zone folder with its class link.
void addZone(const ScratchTree& tree, int number, const std::string& type,
             const std::string& temp) {
  const std::string zone = "thermal_zone" + std::to_string(number);
  const std::string folder = "sys/devices/virtual/thermal/" + zone;
  tree.write(folder + "/type", type + "\n");
  tree.write(folder + "/temp", temp);
  tree.link("sys/class/thermal/" + zone, "../../devices/virtual/thermal/" + zone);
}

TEST(DieThermalZones, ReadsTheDiesZonesWhereNoChipNamesTheDie) {
  // Only zones of the die, by number; the GPU, CV engine, SoC-rail and junction zones and
  // the cooling device are not.
  auto source = HwmonSampleSource::open(fixtureMachine("jetson-orin"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie cpu-thermal", 43.531, "thermal_zone0/temp"}}));

  ScratchTree tree("jetson-orin");
  addZone(tree, 12, "cpu_big1-thermal", "61000\n");
  addZone(tree, 10, "CPU-therm", "-1500\n");
  addZone(tree, 11, "gpu-thermal", "70000\n");
  source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(samples(*source), (std::vector<Sample>{
                                  {"tdie cpu-thermal", 43.531, "thermal_zone0/temp"},
                                  {"tdie CPU-therm", -1.5, "thermal_zone10/temp"},
                                  {"tdie cpu_big1-thermal", 61.0, "thermal_zone12/temp"},
                              }));
}

TEST(DieThermalZones, ReadsTheZonesAnewOnEveryCall) {
  ScratchTree tree("pi4-armbian");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  const std::string temp = "sys/devices/virtual/thermal/thermal_zone0/temp";
  EXPECT_EQ(samples(*source)[0].celsius, 47.236);
  tree.write(temp, "52125\n");
  EXPECT_EQ(samples(*source)[0].celsius, 52.125);
  // A read that fails leaves the zone listed without a value, like any sensor.
  tree.remove(temp);
  tree.link(temp, "/proc/self/mem");
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie cpu-thermal", std::nullopt, "thermal_zone0/temp"}}));
}

TEST(DieThermalZones, LeavesTheZonesAloneWhereAChipNamesTheDie) {
  // The Pi 4's CPU zone has its chip; a second die zone without one is not read either,
  // since the chip already gives the die.
  ScratchTree tree("pi4-desktop");
  addZone(tree, 1, "soc-thermal", "80000\n");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie cpu_thermal temp1", 48.686, "hwmon0/temp1_input"}}));
}

TEST(DieThermalZones, NeverReadsAZoneThatHasAChipOfItsOwn) {
  // The chip made for the CPU zone offers no input, so nothing names the die; the zone is
  // still its chip's to read, and only the zone without a chip is read.
  ScratchTree tree("pi4-desktop");
  tree.remove("sys/devices/virtual/thermal/thermal_zone0/hwmon0/temp1_input");
  addZone(tree, 1, "soc-thermal", "80000\n");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie soc-thermal", 80.0, "thermal_zone1/temp"}}));

  // The same for a chip that the kernel registered without a name.
  ScratchTree unnamed("pi4-desktop");
  unnamed.remove("sys/devices/virtual/thermal/thermal_zone0/hwmon0/name");
  source = HwmonSampleSource::open(unnamed.root());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"hwmon0 temp1", 48.686, "hwmon0/temp1_input"}}));
}

TEST(DieThermalZones, FollowsZonesThatComeAndGoAsTheWatchSays) {
  ScratchTree tree("pi4-armbian");
  auto watch = std::make_shared<FakeDeviceChangeWatch>();
  auto source = HwmonSampleSource::open(tree.root(), watch);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(samples(*source).size(), 1U);

  // Nothing is listed again until the watch counts a change.
  addZone(tree, 1, "soc-thermal", "50000\n");
  EXPECT_EQ(samples(*source).size(), 1U);
  watch->deviceCameOrWent();
  EXPECT_EQ(samples(*source).size(), 2U);

  // A zone that goes is noticed by its read, even before the watch says so.
  tree.remove("sys/class/thermal/thermal_zone0");
  tree.remove("sys/devices/virtual/thermal/thermal_zone0");
  auto list = samples(*source);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].celsius, std::nullopt);
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie soc-thermal", 50.0, "thermal_zone1/temp"}}));
}

TEST(DieThermalZones, TurnsToTheZonesWhenTheDiesChipGoes) {
  ScratchTree tree("pi4-desktop");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(samples(*source)[0].name, "tdie cpu_thermal temp1");
  // The chip is unregistered (the zone stays): the zone is read in its place.
  tree.remove("sys/class/hwmon/hwmon0");
  tree.remove("sys/devices/virtual/thermal/thermal_zone0/hwmon0");
  tree.write("sys/devices/virtual/thermal/thermal_zone0/type", "cpu-thermal\n");
  tree.write("sys/devices/virtual/thermal/thermal_zone0/temp", "49000\n");
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie cpu-thermal", 49.0, "thermal_zone0/temp"}}));
}

TEST(DieThermalZones, OpensOnAMachineWithThermalZonesOnly) {
  ScratchTree tree;
  addZone(tree, 0, "cpu-thermal", "45000\n");
  auto source = HwmonSampleSource::open(tree.root());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(samples(*source),
            (std::vector<Sample>{{"tdie cpu-thermal", 45.0, "thermal_zone0/temp"}}));
  tree.remove("sys/class");
  EXPECT_FALSE(source->copyServices().has_value());
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
