#include "agent/activation_lock_profiler.hpp"

#include <utility>

#include "platform/linux/glibc_heap.hpp"
#include "report/profiler_output.hpp"

namespace vantorel::agent {

ProfilerActivationLock::ProfilerActivationLock()
    : ProfilerActivationLock(std::string(report::profilerPath)) {}

ProfilerActivationLock::ProfilerActivationLock(std::string profilerPath,
                                               std::chrono::duration<double> timeLimit)
    : profilerPath_(std::move(profilerPath)), timeLimit_(timeLimit) {}

std::optional<bool> ProfilerActivationLock::readActivationLock() {
  const auto lock = readOnce();
  // A run may have held tens of megabytes of output; glibc keeps freed memory of that
  // size in its heap for reuse, and the agent is meant to stay small between requests.
  platform::linux_backend::returnFreeHeapToSystem();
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
