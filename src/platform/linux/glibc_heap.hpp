#pragma once

namespace vantorel::platform::linux_backend {

// How glibc's malloc keeps a process's heap. Both do nothing when malloc is not glibc's
// (under AddressSanitizer).

// Lets every thread allocate from one arena. glibc gives each thread that allocates
// while another holds the lock an arena of its own, and what is freed in one stays there
// for that arena's next allocations: a process whose threads are few and mostly idle
// keeps less resident with one. Call before the process starts its threads.
void useOneHeapArena();

// Hands the pages that malloc holds free, in every arena, back to the system. For after
// a burst of short-lived allocations (a start-up, a large report), which glibc would
// otherwise keep resident for reuse.
void returnFreeHeapToSystem();

}  // namespace vantorel::platform::linux_backend
