/*
 * Sets G_SLICE for the lifetime of one object, which must therefore span the loading of GLib.
 */
#include "platform/linux/glib_slices.hpp"

#include <cstdlib>

#include "platform/linux/address_sanitizer.hpp"

namespace vantorel::platform::linux_backend {

namespace {

constexpr const char* sliceVariable = "G_SLICE";

}  // namespace

bool GLibSlicesFromMalloc::takesEffect() {
  return !builtWithAddressSanitizer;
}

GLibSlicesFromMalloc::GLibSlicesFromMalloc() {
  if (takesEffect() && std::getenv(sliceVariable) == nullptr) {
    // Remembers whether the variable was set here, so the destructor never removes a value that
    // was already present.
    setHere_ = ::setenv(sliceVariable, "always-malloc", 0) == 0;
  }
}

GLibSlicesFromMalloc::~GLibSlicesFromMalloc() {
  if (setHere_) {
    ::unsetenv(sliceVariable);
  }
}

}  // namespace vantorel::platform::linux_backend
