#include "platform/linux/glibc_heap.hpp"

#include <malloc.h>

namespace vantorel::platform::linux_backend {
namespace {

// AddressSanitizer brings its own malloc and leaves glibc's heap unused and never set
// up; malloc_trim would then set that heap up itself, unguarded, and two callers at once
// corrupt it. There is nothing of glibc's to give back then anyway.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool glibcHeapInUse = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool glibcHeapInUse = false;
#else
constexpr bool glibcHeapInUse = true;
#endif
#else
constexpr bool glibcHeapInUse = true;
#endif

}  // namespace

void returnFreeHeapToSystem() {
  if constexpr (glibcHeapInUse) {
    malloc_trim(0);
  }
}

}  // namespace vantorel::platform::linux_backend
