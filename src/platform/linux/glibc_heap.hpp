#pragma once

namespace vantorel::platform::linux_backend {

// Hands the pages that glibc's malloc holds free, in every arena, back to the system. For
// after a burst of short-lived allocations (a start-up, a large report), which glibc would
// otherwise keep resident for reuse. Does nothing when malloc is not glibc's (under
// AddressSanitizer).
void returnFreeHeapToSystem();

}  // namespace vantorel::platform::linux_backend
