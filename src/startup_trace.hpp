#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace vantorel {

// Marks along the window's start-up, for the window benchmark: with
// VANTOREL_STARTUP_TRACE=1 in the environment, each mark writes one line
//   vantorel-startup <CLOCK_MONOTONIC in microseconds> <what>
// to stderr; otherwise it does nothing. The benchmark sets the variable and reads the
// lines beside its own clock.
inline bool startupTraceEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("VANTOREL_STARTUP_TRACE");
    return value != nullptr && value[0] == '1' && value[1] == '\0';
  }();
  return enabled;
}

inline void markStartup(const char* what) {
  if (!startupTraceEnabled()) {
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "vantorel-startup %lld %s\n",
               static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000, what);
}

}  // namespace vantorel
