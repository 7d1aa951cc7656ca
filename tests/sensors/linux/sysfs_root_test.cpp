#include "sensors/linux/sysfs_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vantorel::sensors::linux_backend {
namespace {

TEST(SysfsRoot, SystemBusDrivesJoinOnlyTheRealTreeOrANamedBus) {
  struct Case {
    const char* root;
    const char* busAddress;
    bool expected;
  };
  const Case cases[] = {
      {"/", nullptr, true},
      {"/.", nullptr, true},
      {"//", "", true},
      {"/tmp/..", nullptr, true},
      {"/tmp/fixture/../../", nullptr, true},
      // Relative names are taken from the working folder, never as "/".
      {"tmp/..", nullptr, false},
      {".", nullptr, false},
      {"", nullptr, false},
      // A fixture tree is another machine: this machine's drives do not belong in it.
      {"/tmp/fixture", nullptr, false},
      {"/tmp/fixture", "", false},
      // A bus named on purpose is the test's own fake UDisks2.
      {"/tmp/fixture", "unix:path=/tmp/bus", true},
      {"/", "unix:path=/tmp/bus", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " bus=" + (c.busAddress ? c.busAddress : "(unset)"));
    EXPECT_EQ(readsSystemBusDrives(c.root, c.busAddress), c.expected);
  }
}

TEST(SysfsRoot, ClassFoldersJoinAsPathsDo) {
  struct Case {
    const char* root;
    const char* expected;
  };
  const Case cases[] = {
      {"/", "/sys/class/hwmon"},
      {"/tmp/fixture", "/tmp/fixture/sys/class/hwmon"},
      {"/tmp/fixture/", "/tmp/fixture/sys/class/hwmon"},
      {"fixture", "fixture/sys/class/hwmon"},
      {"", "sys/class/hwmon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(classFolder(c.root, "hwmon"), c.expected);
    EXPECT_EQ(classFolder(c.root, "hwmon"),
              (std::filesystem::path(c.root) / "sys" / "class" / "hwmon").string());
  }
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
