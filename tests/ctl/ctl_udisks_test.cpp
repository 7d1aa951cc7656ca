// Runs the real vantorel-sensorsctl over a fixture machine with a fake UDisks2 on the
// system bus: its SATA SSD feeds the snapshot and is listed among the samples.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "private_system_bus.hpp"

namespace vantorel::ctl {
namespace {

using sensors::linux_backend::testing::PrivateSystemBus;

// Standard output of the tool over a fixture machine, by default k8temp-desktop (whose
// kernel lists a SATA SSD); the system bus is whatever DBUS_SYSTEM_BUS_ADDRESS names.
std::string runCtl(const std::string& command, const std::string& machine = "k8temp-desktop") {
  const std::string root =
      (std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / machine).string();
  const std::string line = "env VANTOREL_SENSORS_SYSFS_ROOT='" + root + "' '" +
                           VANTOREL_BUILD_BIN_DIR + "/vantorel-sensorsctl' " + command;
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << line;
    return out;
  }
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    out.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
  return out;
}

TEST(CtlUDisks, TheSnapshotAndTheSamplesHaveTheSATADrive) {
  PrivateSystemBus bus;
  if (bus.unavailable()) {
    GTEST_SKIP() << *bus.unavailable();
  }
  ASSERT_EQ(bus.startFakeUDisks(
                R"([["Samsung_SSD_870_EVO_1TB_S6PT", "Samsung SSD 870 EVO 1TB", 0, 318.15],
                                   ["WDC_WD10EZEX", "WDC WD10EZEX-08WN4A0", 7200, 320.15]])"),
            std::nullopt);
  EXPECT_TRUE(std::regex_match(
      runCtl("snapshot"),
      std::regex(R"(\{"chipCelsius":39\.0,"date":"[^"]+","fanRPM":\[0,2280,1100\],)"
                 R"("ssdCelsius":45\.0,"version":2\}\n)")));
  const std::string samples = runCtl("samples");
  EXPECT_NE(samples.find("hid \"w83627ehf AUXTIN\" 30 °C from hwmon1/temp3_input\n"
                         "hid \"NAND udisks Samsung SSD 870 EVO 1TB\" 45 °C from "
                         "/org/freedesktop/UDisks2/drives/Samsung_SSD_870_EVO_1TB_S6PT\n"
                         "smc \"#KEY\""),
            std::string::npos)
      << samples;
  EXPECT_EQ(samples.find("WDC"), std::string::npos) << samples;
  EXPECT_EQ(samples.find("udisks:"), std::string::npos) << samples;
}

// A machine whose kernel lists no SATA disk (core2-desktop) does not ask UDisks2, even
// though it would answer.
TEST(CtlUDisks, NoSATADiskNoQuestion) {
  PrivateSystemBus bus;
  if (bus.unavailable()) {
    GTEST_SKIP() << *bus.unavailable();
  }
  ASSERT_EQ(bus.startFakeUDisks(R"([["Samsung_SSD_870_EVO_1TB_S6PT", "Samsung SSD 870 EVO 1TB",
                                     0, 318.15]])"),
            std::nullopt);
  const std::string snapshot = runCtl("snapshot", "core2-desktop");
  EXPECT_EQ(snapshot.find("ssdCelsius"), std::string::npos) << snapshot;
  const std::string samples = runCtl("samples", "core2-desktop");
  EXPECT_EQ(samples.find("Samsung"), std::string::npos) << samples;
  EXPECT_NE(samples.find("\nudisks: not asked, the kernel lists no SATA disk that does not "
                         "rotate under "),
            std::string::npos)
      << samples;
}

TEST(CtlUDisks, SamplesSaysWhenUDisks2HasNoDrive) {
  PrivateSystemBus bus;  // a bus without UDisks2
  if (bus.unavailable()) {
    GTEST_SKIP() << *bus.unavailable();
  }
  const std::string samples = runCtl("samples");
  EXPECT_NE(samples.find("\nudisks: no drive that does not rotate and has SMART data (or UDisks2 "
                         "is not running)\n"),
            std::string::npos)
      << samples;
}

}  // namespace
}  // namespace vantorel::ctl
