/*
 * Tests how a class entry is turned into the path of its device folder. normalized tidies a path
 * as text alone, and linkedPath reads one link below an open folder and gives the tidied path it
 * points to.
 */
#include "sensors/linux/sysfs_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixture_tree.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::ScratchTree;

// Each ".." removes the part before it and stops at the root: "/a/../../b" loses a, stays at "/",
// then gains b. No link is looked up, so "device/.." simply cancels out, even where device is a
// link on a real system.
TEST(SysfsLink, NormalizesAsTheKernelWalksRealFolders) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/sys/class/hwmon/../../devices/platform/coretemp.0/hwmon/hwmon4",
       "/sys/devices/platform/coretemp.0/hwmon/hwmon4"},
      {"/sys/class/hwmon/hwmon4/device/../..", "/sys/class/hwmon"},
      {"//sys/./class//hwmon/", "/sys/class/hwmon"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"", "/"},
      {"a/b/..", "/a"},
      {"/...", "/..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalized(c.path), c.expected);
  }
}

TEST(SysfsLink, FollowsRelativeAndAbsoluteLinksAndTakesFoldersAsTheyAre) {
  ScratchTree tree;
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon4/name", "coretemp\n");
  tree.link("sys/class/hwmon/hwmon4", "../../devices/platform/coretemp.0/hwmon/hwmon4");
  tree.link("sys/class/hwmon/absolute", "/sys/devices/platform");
  // The canonical root is absolute and already tidy, so expected paths can be built by appending
  // to it.
  const std::string root = std::filesystem::canonical(tree.root()).string();
  const std::string folder = root + "/sys/class/hwmon";
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(linkedPath(folder, fd, "hwmon4"),
            root + "/sys/devices/platform/coretemp.0/hwmon/hwmon4");
  // An absolute target is given as it stands, without the scratch root in front.
  EXPECT_EQ(linkedPath(folder, fd, "absolute"), "/sys/devices/platform");
  EXPECT_EQ(linkedPath(folder, fd, "missing"), std::nullopt);
  ::close(fd);

  // A real folder is no link: its own path, tidied.
  const std::string devices = root + "/sys/devices/platform";
  const int devicesFd = ::open(devices.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(devicesFd, 0);
  // The added slash makes a double one when the name is joined, which must be tidied away.
  EXPECT_EQ(linkedPath(devices + "/", devicesFd, "coretemp.0"), devices + "/coretemp.0");
  ::close(devicesFd);
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
