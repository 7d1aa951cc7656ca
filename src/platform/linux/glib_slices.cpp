#include "platform/linux/glib_slices.hpp"

#include <cstdlib>

namespace vantorel::platform::linux_backend {

namespace {

constexpr const char* sliceVariable = "G_SLICE";

}  // namespace

GLibSlicesFromMalloc::GLibSlicesFromMalloc() {
  if (std::getenv(sliceVariable) == nullptr) {
    setHere_ = ::setenv(sliceVariable, "always-malloc", 0) == 0;
  }
}

GLibSlicesFromMalloc::~GLibSlicesFromMalloc() {
  if (setHere_) {
    ::unsetenv(sliceVariable);
  }
}

}  // namespace vantorel::platform::linux_backend
