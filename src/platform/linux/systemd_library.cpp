#include "platform/linux/systemd_library.hpp"

#include <dlfcn.h>

#include "platform/linux/library_symbols.hpp"

namespace vantorel::platform::linux_backend {

std::optional<SystemdLibrary> loadSystemdLibrary(const char* fileName) {
  // Local: its symbols stay out of the process's global scope, where they could stand in
  // for those of a copy that some other library links.
  void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return std::nullopt;
  }
  SystemdLibrary library;
  bool complete = true;
  // NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define VANTOREL_SYSTEMD_RESOLVE(name) \
  complete = resolveSymbol(handle, #name, library.name) && complete;
  VANTOREL_SYSTEMD_FUNCTIONS(VANTOREL_SYSTEMD_RESOLVE)
#undef VANTOREL_SYSTEMD_RESOLVE
  if (!complete) {
    ::dlclose(handle);
    return std::nullopt;
  }
  return library;
}

const SystemdLibrary* systemdLibrary() {
  static const std::optional<SystemdLibrary> loaded = loadSystemdLibrary("libsystemd.so.0");
  return loaded ? &*loaded : nullptr;
}

}  // namespace vantorel::platform::linux_backend
