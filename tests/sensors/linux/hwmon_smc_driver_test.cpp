/*
 * Runs the driver that presents a Linux hwmon tree as an SMC, against prepared machine trees and
 * against trees written on the spot. Most tests go through SMCReader, so a value travels from a
 * text file through the driver into the reader; one test fills the call blocks by hand. Together
 * they pin down the key table, the order and limit of the fans, and which failures stay with a
 * single key. The scratch trees are changed while a driver is open, because its answers have to
 * follow the files and not the state at opening.
 */
#include "sensors/linux/hwmon_smc_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture_tree.hpp"
#include "sensors/smc_codes.hpp"
#include "sensors/smc_reader.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::fixtureMachine;
using testing::ScratchTree;

// Passes a missing driver on as a null reader, so a test has to assert on the pointer before it
// reads a key. The reader takes over the driver.
std::unique_ptr<SMCReader> openReader(const std::filesystem::path& root) {
  auto driver = openHwmonSMCDriver(root);
  if (!driver) {
    return nullptr;
  }
  return std::make_unique<SMCReader>(std::move(driver));
}

// The whole key table as SMCReader walks it.
std::vector<std::string> keyTable(SMCReader& smc) {
  std::vector<std::string> keys;
  // #KEY holds the length of the table and counts itself. If it cannot be read, the expectation
  // fails and value_or(0) leaves the table empty instead of touching a missing value.
  const auto total = smc.readValue("#KEY");
  EXPECT_TRUE(total.has_value());
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(total.value_or(0)); ++i) {
    keys.push_back(smc.keyName(i).value_or("<none>"));
  }
  return keys;
}

TEST(HwmonSMCDriver, OffersAppleSMCTemperaturesAndEveryFanInKeyOrder) {
  auto smc = openReader(fixtureMachine("apple-laptop"));
  ASSERT_NE(smc, nullptr);
  // Plain byte order: '#' sorts before letters, digits before capitals (F1Ac before FNum) and
  // capitals before small letters (TG0P before Th1H). The 15 names match the 15 that #KEY has to
  // answer below.
  const std::vector<std::string> expected = {"#KEY", "F0Ac", "F1Ac", "FNum", "TB0T",
                                             "TB1T", "TB2T", "TC0E", "TC0F", "TC0P",
                                             "TG0D", "TG0P", "Th1H", "Ts0P", "Ts0S"};
  EXPECT_EQ(keyTable(*smc), expected);

  struct Case {
    const char* key;
    const char* type;
    std::uint32_t size;
    double value;
  };
  // Type names are four characters long, so the shorter ones end in a space. The values can be
  // compared exactly because 30.5 and 29.75 have exact binary forms in a four-byte float.
  const Case cases[] = {
      {"#KEY", "ui32", 4, 15},   {"FNum", "ui8 ", 1, 2},    {"F0Ac", "flt ", 4, 2001},
      {"F1Ac", "flt ", 4, 1998}, {"TB0T", "flt ", 4, 30.5}, {"TB2T", "flt ", 4, 29.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto info = smc->keyInfo(c.key);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->typeName, c.type);
    EXPECT_EQ(info->dataSize, c.size);
    EXPECT_EQ(smc->readValue(c.key), c.value);
  }
  EXPECT_EQ(smc->fanSpeeds(), (std::vector<double>{2001, 1998}));
  EXPECT_FALSE(smc->readValue("TC0D").has_value());
}

// A driver started from the part of a shared discovery holds only the chips it takes keys
// from: its key table, values and origins are those of a driver that walked the tree alone.
TEST(HwmonSMCDriver, StartsFromTheChipsOfASharedDiscoveryThatItNeeds) {
  for (const char* machine : {"apple-laptop", "amd-desktop", "intel-laptop", "mac-mini"}) {
    SCOPED_TRACE(machine);
    const auto root = fixtureMachine(machine);
    auto alone = openHwmonSMCDriver(root);
    auto discovery = discoverTree(root, true, nullptr);
    ASSERT_TRUE(discovery.has_value());
    auto part = hwmonPart(*discovery, HwmonSMCDriver::makesKeysOf);
    // The part may leave chips out but can never hold more than the discovery it was taken from.
    EXPECT_LE(part.devices.size(), discovery->devices.size());
    auto shared = HwmonSMCDriver::open(std::move(part), nullptr);
    // Both ways of opening have to agree on whether the machine has a controller at all; where
    // neither finds one, there is nothing further to compare.
    ASSERT_EQ(shared == nullptr, alone == nullptr);
    if (!alone) {
      continue;
    }
    // These plain pointers are taken before the moves below, as alone and shared are null
    // afterwards. The readers then own the drivers and live to the end of the loop body, which
    // keeps the pointers valid for originOf.
    const auto* aloneDriver = static_cast<const HwmonSMCDriver*>(alone.get());
    const HwmonSMCDriver* sharedDriver = shared.get();
    SMCReader aloneReader(std::move(alone));
    SMCReader sharedReader(std::move(shared));
    const auto keys = keyTable(aloneReader);
    ASSERT_EQ(keyTable(sharedReader), keys);
    for (const auto& key : keys) {
      SCOPED_TRACE(key);
      EXPECT_EQ(sharedReader.readValue(key), aloneReader.readValue(key));
      EXPECT_EQ(sharedDriver->originOf(key), aloneDriver->originOf(key));
    }
  }
}

TEST(HwmonSMCDriver, OrdersFansOfAllChipsByDevicePath) {
  auto smc = openReader(fixtureMachine("amd-desktop"));
  ASSERT_NE(smc, nullptr);
  // amdgpu at 0000:03:00.0 first, the suspended amdgpu at 0000:0c:00.0 (not read, so its
  // key fails), then the five nct6798 fans of the platform device.
  EXPECT_EQ(smc->readValue("FNum"), 7);
  EXPECT_EQ(smc->readValue("F0Ac"), 1210);
  EXPECT_FALSE(smc->readValue("F1Ac").has_value());
  // FNum counts seven fans but six speeds come back: the unreadable F1Ac is skipped, while a fan
  // that stands still stays in the list as 0.
  EXPECT_EQ(smc->fanSpeeds(), (std::vector<double>{1210, 612, 1104, 0, 854, 1450}));
  // No applesmc: no temperature keys.
  EXPECT_FALSE(smc->readValue("TB0T").has_value());
}

TEST(HwmonSMCDriver, FailsOnlyTheKeysWhoseFilesFail) {
  auto smc = openReader(fixtureMachine("broken"));
  ASSERT_NE(smc, nullptr);
  // The count includes the two fans whose values fail below, so one bad file does not shift the
  // numbers of the others.
  EXPECT_EQ(smc->readValue("FNum"), 5);
  EXPECT_EQ(smc->readValue("F0Ac"), 99999);          // absurd, but the reader filters
  EXPECT_FALSE(smc->readValue("F1Ac").has_value());  // EIO
  EXPECT_EQ(smc->readValue("F2Ac"), 1234);
  EXPECT_FALSE(smc->readValue("F3Ac").has_value());  // dangling link
  // A negative speed reaches the caller as it is, neither clipped to 0 nor turned into a failure.
  EXPECT_EQ(smc->readValue("F4Ac"), -5);
  // Key info still answers for a key whose value fails: the key exists.
  EXPECT_TRUE(smc->keyInfo("F1Ac").has_value());
}

TEST(HwmonSMCDriver, AnswersBlocksLikeTheController) {
  auto driver = openHwmonSMCDriver(fixtureMachine("intel-laptop"));
  ASSERT_NE(driver, nullptr);
  SMCCallBlock request{};
  SMCCallBlock response{};

  request.command = smcKeyInfo;
  request.keyCode = packKeyCode("F0Ac");
  EXPECT_NE(driver->callStructMethod(3, request, response), 0);  // only selector 2

  ASSERT_EQ(driver->callStructMethod(smcSelector, request, response), 0);
  EXPECT_EQ(response.result, 0);
  EXPECT_EQ(response.dataType, packKeyCode("flt "));
  EXPECT_EQ(response.dataSize, 4U);

  // The request still carries F0Ac from the key info call; the size set here is the one that call
  // has just answered.
  request.command = smcReadValue;
  request.dataSize = 4;
  ASSERT_EQ(driver->callStructMethod(smcSelector, request, response), 0);
  // 2379.0f, little-endian.
  EXPECT_EQ(response.bytes[0], 0x00);
  // 2379 is 1.16162109375 times 2^11, so the exponent field is 11 + 127 = 138 and the whole float
  // is 0x4514B000. Stored lowest byte first, that gives 00 B0 14 45.
  EXPECT_EQ(response.bytes[1], 0xB0);
  EXPECT_EQ(response.bytes[2], 0x14);
  EXPECT_EQ(response.bytes[3], 0x45);

  // An unknown key is not a failed call: the method still returns 0 and the refusal stands in
  // response.result. Callers have to check both.
  request.keyCode = packKeyCode("TB0T");
  ASSERT_EQ(driver->callStructMethod(smcSelector, request, response), 0);
  EXPECT_EQ(response.result, 0x84);  // key not found

  // Clears the key code and size left over from the earlier requests. Indexes start at 0, so with
  // three keys 3 is the first one past the end.
  request = SMCCallBlock{};
  request.command = smcKeyAtIndex;
  request.keyIndex = 3;
  ASSERT_EQ(driver->callStructMethod(smcSelector, request, response), 0);
  EXPECT_NE(response.result, 0);  // three keys: #KEY, F0Ac, FNum

  request.command = 17;
  ASSERT_EQ(driver->callStructMethod(smcSelector, request, response), 0);
  EXPECT_NE(response.result, 0);
}

TEST(HwmonSMCDriver, ReadsValuesAnewOnEveryCall) {
  ScratchTree tree("apple-laptop");
  auto smc = openReader(tree.root());
  ASSERT_NE(smc, nullptr);
  const std::string folder = "sys/devices/platform/applesmc.768/";
  tree.write(folder + "fan1_input", "3500\n");
  // Temperature files hold thousandths of a degree, so -2250 has to read as -2.25; fan files hold
  // the speed itself.
  tree.write(folder + "temp1_input", "-2250\n");
  EXPECT_EQ(smc->readValue("F0Ac"), 3500);
  EXPECT_EQ(smc->readValue("TB0T"), -2.25);
  // Text that is not a number makes the key fail; it must not pass for 0 degrees or for the last
  // good value.
  tree.write(folder + "temp1_input", "busy\n");
  EXPECT_FALSE(smc->readValue("TB0T").has_value());
}

TEST(HwmonSMCDriver, DoesNotWakeASuspendedDevice) {
  ScratchTree tree("amd-desktop");
  auto smc = openReader(tree.root());
  ASSERT_NE(smc, nullptr);
  const std::string gpu = "sys/devices/pci0000:00/0000:00:03.1/0000:0b:00.0/0000:0c:00.0";
  // A suspended chip keeps its place in the fan order, so F1Ac is already its key and starts to
  // answer as soon as runtime_status changes.
  EXPECT_FALSE(smc->readValue("F1Ac").has_value());
  tree.write(gpu + "/power/runtime_status", "active\n");
  EXPECT_EQ(smc->readValue("F1Ac"), 3000);
  tree.write(
      "sys/devices/pci0000:00/0000:00:01.1/0000:01:00.0/0000:02:00.0/0000:03:00.0/"
      "power/runtime_status",
      "suspended\n");
  // Now the first GPU sleeps: its 1210 drops out, and the 3000 of the second one leads the list.
  EXPECT_EQ(smc->fanSpeeds(), (std::vector<double>{3000, 612, 1104, 0, 854, 1450}));
}

TEST(HwmonSMCDriver, ReportsAtMostEightFans) {
  ScratchTree tree;
  for (int chip = 0; chip < 2; ++chip) {
    const std::string folder =
        "sys/devices/platform/fans." + std::to_string(chip) + "/hwmon/hwmon" + std::to_string(chip);
    tree.write(folder + "/name", "fanbox\n");
    // Each speed tells its origin: chip 1, fan 3 writes 1003.
    for (int fan = 1; fan <= 5; ++fan) {
      tree.write(folder + "/fan" + std::to_string(fan) + "_input",
                 std::to_string(chip * 1000 + fan) + "\n");
    }
    tree.link("sys/class/hwmon/hwmon" + std::to_string(chip),
              "../../devices/platform/fans." + std::to_string(chip) + "/hwmon/hwmon" +
                  std::to_string(chip));
  }
  auto smc = openReader(tree.root());
  ASSERT_NE(smc, nullptr);
  // Ten fans; keys have four characters and FNum stops at 8: F0Ac...F7Ac.
  EXPECT_EQ(smc->readValue("FNum"), 8);
  // The cut falls inside the second chip: its fans 1004 and 1005 get no key.
  EXPECT_EQ(smc->fanSpeeds(), (std::vector<double>{1, 2, 3, 4, 5, 1001, 1002, 1003}));
  // Eight fan keys plus #KEY and FNum.
  EXPECT_EQ(keyTable(*smc).size(), 10U);
}

TEST(HwmonSMCDriver, RebuildsTheKeyTableWhenFansComeAndGo) {
  ScratchTree tree("intel-laptop");
  auto smc = openReader(tree.root());
  ASSERT_NE(smc, nullptr);
  ASSERT_EQ(smc->fanSpeeds(), (std::vector<double>{2379}));

  // The reader stays open while the chip appears. The new fan takes the first place and the old
  // one moves back, so a fan key names a position, not a fixed device.
  const std::string dock = "sys/devices/platform/dock_fan";
  tree.write(dock + "/hwmon/hwmon6/name", "dockfan\n");
  tree.write(dock + "/hwmon/hwmon6/fan1_input", "900\n");
  tree.link("sys/class/hwmon/hwmon6", "../../devices/platform/dock_fan/hwmon/hwmon6");
  // platform/dock_fan sorts before platform/thinkpad_hwmon.
  EXPECT_EQ(smc->fanSpeeds(), (std::vector<double>{900, 2379}));

  tree.remove("sys/class/hwmon/hwmon5");
  tree.remove("sys/devices/platform/thinkpad_hwmon");
  EXPECT_EQ(smc->fanSpeeds(), (std::vector<double>{900}));
  EXPECT_EQ(keyTable(*smc), (std::vector<std::string>{"#KEY", "F0Ac", "FNum"}));
}

TEST(HwmonSMCDriver, OpensOnlyWithAFanOrAnAppleSMC) {
  EXPECT_EQ(openHwmonSMCDriver(fixtureMachine("empty")), nullptr);
  // A root that does not exist gives null too, not an exception.
  EXPECT_EQ(openHwmonSMCDriver(fixtureMachine("no-such-machine")), nullptr);

  ScratchTree tree;
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon0/name", "coretemp\n");
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon0/temp1_input", "40000\n");
  tree.link("sys/class/hwmon/hwmon0", "../../devices/platform/coretemp.0/hwmon/hwmon0");
  EXPECT_EQ(openHwmonSMCDriver(tree.root()), nullptr);  // temperatures alone are not enough

  // An applesmc chip without fans or labels still makes a controller (new-style layout).
  tree.write("sys/devices/platform/applesmc.768/hwmon/hwmon1/name", "applesmc\n");
  tree.link("sys/class/hwmon/hwmon1", "../../devices/platform/applesmc.768/hwmon/hwmon1");
  auto smc = openReader(tree.root());
  ASSERT_NE(smc, nullptr);
  // Without fans FNum is still there and answers 0, which differs from a key that has no value.
  EXPECT_EQ(smc->readValue("FNum"), 0);
  EXPECT_TRUE(smc->fanSpeeds().empty());
}

TEST(HwmonSMCDriver, TakesOnlyLabelsThatAreKeyNames) {
  ScratchTree tree;
  const std::string folder = "sys/devices/platform/applesmc.768/hwmon/hwmon0/";
  tree.write(folder + "name", "applesmc\n");
  // A label has to be four characters long to become a key: "TC0" is too short, "TC0PX" too long,
  // and "T\tAB" has the length but contains a tab.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"TC0P", "50000"},  {"TC0", "51000"},  {"TC0PX", "52000"},
      {"T\tAB", "53000"}, {"TC0P", "54000"},  // a second TC0P: the first one keeps the key
  };
  for (std::size_t i = 0; i < labels.size(); ++i) {
    tree.write(folder + "temp" + std::to_string(i + 1) + "_label", labels[i].first + "\n");
    tree.write(folder + "temp" + std::to_string(i + 1) + "_input", labels[i].second + "\n");
  }
  tree.link("sys/class/hwmon/hwmon0", "../../devices/platform/applesmc.768/hwmon/hwmon0");
  auto smc = openReader(tree.root());
  ASSERT_NE(smc, nullptr);
  EXPECT_EQ(keyTable(*smc), (std::vector<std::string>{"#KEY", "FNum", "TC0P"}));
  // 50 comes from temp1; a 54 here would mean that the later duplicate had replaced it.
  EXPECT_EQ(smc->readValue("TC0P"), 50);
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
