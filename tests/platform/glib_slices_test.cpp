#include "platform/linux/glib_slices.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vantorel::platform::linux_backend {
namespace {

std::optional<std::string> sliceSetting() {
  const char* value = std::getenv("G_SLICE");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void setSliceSetting(const std::optional<std::string>& value) {
  if (value) {
    ::setenv("G_SLICE", value->c_str(), 1);
  } else {
    ::unsetenv("G_SLICE");
  }
}

TEST(GLibSlicesFromMalloc, SetsMallocOnlyWhileItLivesAndLeavesTheUsersOwnSetting) {
  if (!GLibSlicesFromMalloc::takesEffect()) {
    GTEST_SKIP() << "left to GLib's slabs under AddressSanitizer";
  }
  const struct {
    std::optional<std::string> before;
    std::optional<std::string> during;
  } cases[] = {
      {std::nullopt, "always-malloc"},
      {"debug-blocks", "debug-blocks"},
      {"", ""},
  };
  const auto original = sliceSetting();
  for (const auto& [before, during] : cases) {
    setSliceSetting(before);
    {
      const GLibSlicesFromMalloc slices;
      EXPECT_EQ(sliceSetting(), during) << before.value_or("(none)");
    }
    EXPECT_EQ(sliceSetting(), before) << before.value_or("(none)");
  }
  setSliceSetting(original);
}

// GLib reads the setting once, as it loads: blocks it hands out afterwards, with the
// variable gone, are still malloc's own, which free() takes back. (A block from one of
// its slabs would make free() abort.) In a child, whose GLib is loaded for the first time.
TEST(GLibSlicesFromMalloc, GLibLoadedMeanwhileKeepsTakingItsBlocksFromMalloc) {
  if (!GLibSlicesFromMalloc::takesEffect()) {
    GTEST_SKIP() << "left to GLib's slabs under AddressSanitizer";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("G_SLICE");
    void* glib = nullptr;
    {
      const GLibSlicesFromMalloc slices;
      glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    }
    if (glib == nullptr || std::getenv("G_SLICE") != nullptr) {
      ::_exit(2);
    }
    using Allocate = void* (*)(std::size_t);
    auto* const allocate = reinterpret_cast<Allocate>(::dlsym(glib, "g_slice_alloc"));  // NOLINT
    if (allocate == nullptr) {
      ::_exit(3);
    }
    for (int block = 0; block < 100; ++block) {
      std::free(allocate(40));  // NOLINT: the point is that malloc's free takes it
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
