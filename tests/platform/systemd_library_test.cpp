#include "platform/linux/systemd_library.hpp"

#include <gtest/gtest.h>

namespace vantorel::platform::linux_backend {
namespace {

TEST(SystemdLibrary, LoadsEveryFunctionFromTheInstalledLibrary) {
  const SystemdLibrary* library = systemdLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library, systemdLibrary()) << "loaded once for the process";
  // A call through the table reaches the library: an event loop can be made and freed.
  sd_event* event = nullptr;
  ASSERT_GE(library->sd_event_new(&event), 0);
  EXPECT_EQ(library->sd_event_unref(event), nullptr);
}

TEST(SystemdLibrary, AbsentWhenTheLibraryOrOneOfItsFunctionsIsMissing) {
  EXPECT_FALSE(loadSystemdLibrary("libvantorel-no-such-library.so.0"));
  // A library that loads but offers none of the functions.
  EXPECT_FALSE(loadSystemdLibrary("libm.so.6"));
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
