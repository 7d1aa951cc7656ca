// The UDisks2 source against a fake UDisks2 on a private bus standing in for the system bus.
#include "sensors/linux/udisks_sample_source.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "private_system_bus.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::PrivateSystemBus;

struct Drive {
  std::string name;
  std::optional<double> celsius;
  std::string origin;
  friend bool operator==(const Drive&, const Drive&) = default;
};

void PrintTo(const Drive& d, std::ostream* os) {
  *os << '"' << d.name << "\" ";
  if (d.celsius) {
    *os << *d.celsius;
  } else {
    *os << "absent";
  }
  *os << " from " << d.origin;
}

std::vector<Drive> drives(UDisksSampleSource& source) {
  const auto services = source.copyServices();
  EXPECT_TRUE(services.has_value());
  std::vector<Drive> out;
  for (const auto& service : services.value_or(std::vector<TemperatureService>{})) {
    out.push_back({service.product.value_or("<no name>"), service.celsius, service.origin});
  }
  return out;
}

// What the source lists once `done` holds of it, or what it listed last when that takes
// longer than a bus round trip could (waiting for another process, not timing the code).
std::vector<Drive> drivesOnce(UDisksSampleSource& source,
                              const std::function<bool(const std::vector<Drive>&)>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<Drive> now = drives(source);
  while (!done(now) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = drives(source);
  }
  return now;
}

std::vector<Drive> drivesOnceThereAre(UDisksSampleSource& source, std::size_t count) {
  return drivesOnce(source, [count](const std::vector<Drive>& d) { return d.size() == count; });
}

const std::string drivesPath = "/org/freedesktop/UDisks2/drives/";

// Waits long enough for the first answer from a fake that may be slow to answer under
// the sanitizers; how long the source waits by default is the benchmark's to show.
constexpr std::chrono::milliseconds generousStart{10000};

class UDisksSampleSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.unavailable()) {
      GTEST_SKIP() << *bus_.unavailable();
    }
  }

  PrivateSystemBus bus_;
};

TEST_F(UDisksSampleSourceTest, ListsTheDrivesThatDoNotRotateWithTheirTemperatures) {
  ASSERT_EQ(bus_.startFakeUDisks(R"([
      ["Samsung_SSD_870_EVO_1TB_S6PT", "Samsung SSD 870 EVO 1TB", 0, 310.15],
      ["WDC_WD10EZEX_WD_WCC6Y", "WDC WD10EZEX-08WN4A0", 7200, 308.15],
      ["ST1000LM035_WL1", "ST1000LM035-1RK172", -1, 309.15],
      ["CT500MX500SSD1_1925E", "CT500MX500SSD1", 0, 0],
      ["NoModel_SSD_1", "  ", 0, 300.65]])"),
            std::nullopt);
  bus_.addPlainDrive("Generic_Flash_Disk_1", "Flash Disk", 0);  // no ATA: no SMART data
  auto source = UDisksSampleSource::open(generousStart);
  ASSERT_NE(source, nullptr);
  const std::vector<Drive> expected = {
      // SmartTemperature 0: UDisks2 does not know it.
      {"NAND udisks CT500MX500SSD1", std::nullopt, drivesPath + "CT500MX500SSD1_1925E"},
      // A blank model: the drive is named by its object.
      {"NAND udisks NoModel_SSD_1", 27.5, drivesPath + "NoModel_SSD_1"},
      {"NAND udisks Samsung SSD 870 EVO 1TB", 37.0, drivesPath + "Samsung_SSD_870_EVO_1TB_S6PT"},
      // Rotating drives (7200 rpm, -1: rotates at an unknown rate) are left out.
  };
  EXPECT_EQ(drivesOnceThereAre(*source, expected.size()), expected);
  EXPECT_EQ(source->activity().objectReads, 1U);
}

TEST_F(UDisksSampleSourceTest, FollowsDrivesThatComeChangeAndGo) {
  ASSERT_EQ(bus_.startFakeUDisks(), std::nullopt);
  auto source = UDisksSampleSource::open(generousStart);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(drives(*source).empty());

  bus_.addDrive("KINGSTON_SA400_1", "KINGSTON SA400S37240G", 0, 306.15);
  bus_.addDrive("HGST_HTS_1", "HGST HTS721010A9", 7200, 306.15);
  const Drive added{"NAND udisks KINGSTON SA400S37240G", 33.0, drivesPath + "KINGSTON_SA400_1"};
  EXPECT_EQ(drivesOnceThereAre(*source, 1), std::vector<Drive>{added});

  bus_.setTemperature("KINGSTON_SA400_1", 321.65);
  EXPECT_EQ(
      drivesOnce(*source,
                 [](const std::vector<Drive>& d) { return d.size() == 1 && d[0].celsius == 48.5; }),
      (std::vector<Drive>{{added.name, 48.5, added.origin}}));

  bus_.setTemperature("KINGSTON_SA400_1", 0);
  EXPECT_EQ(drivesOnce(*source,
                       [](const std::vector<Drive>& d) { return d.size() == 1 && !d[0].celsius; }),
            (std::vector<Drive>{{added.name, std::nullopt, added.origin}}));

  bus_.removeDrive("KINGSTON_SA400_1");
  EXPECT_TRUE(drivesOnceThereAre(*source, 0).empty());
  EXPECT_EQ(source->activity().objectReads, 1U);  // everything after it from signals
}

TEST_F(UDisksSampleSourceTest, TakesDriveMessagesOnlyFromUDisks2) {
  ASSERT_EQ(bus_.startFakeUDisks(R"([["SSD_1", "SSD", 0, 310.15]])"), std::nullopt);
  auto source = UDisksSampleSource::open(generousStart);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(drivesOnceThereAre(*source, 1).size(), 1U);
  const unsigned before = source->activity().signalsApplied;

  bus_.sendForeignTemperature("SSD_1", 400);
  // The fake's own change goes out after the foreign one: once it is seen, the foreign
  // one has had its chance.
  bus_.setTemperature("SSD_1", 311.15);
  const auto seen = drivesOnce(
      *source, [](const std::vector<Drive>& d) { return d.size() == 1 && d[0].celsius == 38.0; });
  EXPECT_EQ(seen, (std::vector<Drive>{{"NAND udisks SSD", 38.0, drivesPath + "SSD_1"}}));
  EXPECT_EQ(source->activity().signalsApplied, before + 1);
}

TEST_F(UDisksSampleSourceTest, FollowsUDisks2StartingAndStopping) {
  // The bus is there, UDisks2 is not (and is not started for the source).
  auto source = UDisksSampleSource::open(generousStart);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(drives(*source).empty());

  ASSERT_EQ(bus_.startFakeUDisks(R"([["SSD_1", "SSD", 0, 310.15]])"), std::nullopt);
  EXPECT_EQ(drivesOnceThereAre(*source, 1),
            (std::vector<Drive>{{"NAND udisks SSD", 37.0, drivesPath + "SSD_1"}}));

  bus_.stopFakeUDisks();
  EXPECT_TRUE(drivesOnceThereAre(*source, 0).empty());

  ASSERT_EQ(bus_.startFakeUDisks(R"([["SSD_2", "Other SSD", 0, 305.15]])"), std::nullopt);
  EXPECT_EQ(drivesOnceThereAre(*source, 1),
            (std::vector<Drive>{{"NAND udisks Other SSD", 32.0, drivesPath + "SSD_2"}}));
}

TEST_F(UDisksSampleSourceTest, ManySourcesComeAndGoWhileTheBusIsBusy) {
  ASSERT_EQ(bus_.startFakeUDisks(R"([["SSD_1", "SSD", 0, 310.15]])"), std::nullopt);
  // Readers on other threads while sources open and close, and the drive keeps changing:
  // the sanitizer builds watch for races and leaks.
  std::thread changer([this] {
    for (int i = 0; i < 20; ++i) {
      bus_.setTemperature("SSD_1", 300 + i);
    }
  });
  for (int round = 0; round < 10; ++round) {
    auto source = UDisksSampleSource::open(std::chrono::milliseconds(round % 2 == 0 ? 0 : 50));
    ASSERT_NE(source, nullptr);
    std::thread reader([&source] {
      for (int i = 0; i < 50; ++i) {
        (void)source->copyServices();
      }
    });
    reader.join();
  }
  changer.join();
}

TEST(UDisksSampleSource, IsNotThereWithoutASystemBus) {
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-no-bus", 1);
  EXPECT_EQ(UDisksSampleSource::open(generousStart), nullptr);
  if (saved) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
