#include "window_module.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/linux/glib_slices.hpp"
#include "startup_trace.hpp"
#include "window_module_entry.hpp"

namespace vantorel {

namespace {

// The module's file, relative to the folder that holds the program's executable; the
// build tree and the installed tree have the same shape. The build names the folder
// (below the architecture's library folder where there is one).
constexpr const char* windowModuleRelativePath =
    "../" VANTOREL_MODULE_DIR "/vantorel-sensors-window.so";

}  // namespace

int runWindowModule(bool opensHistory) {
  // Found from the executable's own location, never from the environment, so nobody can
  // make the program load code of their choosing.
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "vantorel-sensors: cannot find the program's own folder: %s\n",
                 error.message().c_str());
    return 1;
  }
  const auto module = executable.parent_path() / windowModuleRelativePath;
  markStartup("main: loading the window module");
  // The handle stays open for the life of the process: the application runs from it.
  void* handle = nullptr;
  {
    // GLib sets up its slice allocator as it loads (its constructor makes the first
    // blocks): with its slabs and per-thread caches the window held 0.9 MB more.
    const platform::linux_backend::GLibSlicesFromMalloc slices;
    handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    std::fprintf(stderr, "vantorel-sensors: cannot load the window: %s\n", ::dlerror());
    return 1;
  }
  markStartup("window module loaded");
  using Entry = int (*)(int);
  auto* const entry =
      reinterpret_cast<Entry>(::dlsym(handle, "vantorel_run_application"));  // NOLINT
  if (entry == nullptr) {
    std::fprintf(stderr, "vantorel-sensors: %s is not the window module: %s\n", module.c_str(),
                 ::dlerror());
    return 1;
  }
  return entry(opensHistory ? 1 : 0);
}

}  // namespace vantorel
