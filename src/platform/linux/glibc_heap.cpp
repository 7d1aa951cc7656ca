#include "platform/linux/glibc_heap.hpp"

#include <malloc.h>

#include "platform/linux/address_sanitizer.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// AddressSanitizer brings its own malloc and leaves glibc's heap unused and never set
// up; malloc_trim would then set that heap up itself, unguarded, and two callers at once
// corrupt it. There is nothing of glibc's to give back then anyway.
constexpr bool glibcHeapInUse = !builtWithAddressSanitizer;

}  // namespace

void returnFreeHeapToSystem() {
  if constexpr (glibcHeapInUse) {
    malloc_trim(0);
  }
}

}  // namespace vantorel::platform::linux_backend
