#include "agent/activation_lock_profiler.hpp"

#include <malloc.h>

#include <utility>

#include "report/profiler_output.hpp"

namespace vantorel::agent {
namespace {

// AddressSanitizer brings its own malloc and leaves glibc's heap unused and never set
// up; glibc's malloc_trim would then set that heap up itself, unguarded, and two
// look-ups at once corrupt it. There is nothing of glibc's to give back then anyway.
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

ProfilerActivationLock::ProfilerActivationLock()
    : ProfilerActivationLock(std::string(report::profilerPath)) {}

ProfilerActivationLock::ProfilerActivationLock(std::string profilerPath,
                                               std::chrono::duration<double> timeLimit)
    : profilerPath_(std::move(profilerPath)), timeLimit_(timeLimit) {}

std::optional<bool> ProfilerActivationLock::readActivationLock() {
  const auto lock = readOnce();
  // A run may have held tens of megabytes of output; glibc keeps freed memory of that
  // size in its heap for reuse, and the agent is meant to stay small between requests.
  if constexpr (glibcHeapInUse) {
    malloc_trim(0);
  }
  return lock;
}

std::optional<bool> ProfilerActivationLock::readOnce() const {
  const auto output =
      report::runProfiler(profilerPath_, report::activationLockArguments, timeLimit_);
  if (!output) {
    return std::nullopt;
  }
  // The report is read when the output has arrived, not when the tool was started.
  return report::parseProfilerOutput(*output, std::chrono::system_clock::now()).activationLock;
}

}  // namespace vantorel::agent
