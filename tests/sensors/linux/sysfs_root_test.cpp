#include "sensors/linux/sysfs_root.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantorel::sensors::linux_backend
