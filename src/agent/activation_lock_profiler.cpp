#include "agent/activation_lock_profiler.hpp"

#include <utility>

#include "report/profiler_output.hpp"

namespace vantorel::agent {

ProfilerActivationLock::ProfilerActivationLock()
    : ProfilerActivationLock(std::string(report::profilerPath)) {}

ProfilerActivationLock::ProfilerActivationLock(std::string profilerPath,
                                               std::chrono::duration<double> timeLimit)
    : profilerPath_(std::move(profilerPath)), timeLimit_(timeLimit) {}

std::optional<bool> ProfilerActivationLock::readActivationLock() {
  const auto output =
      report::runProfiler(profilerPath_, report::activationLockArguments, timeLimit_);
  if (!output) {
    return std::nullopt;
  }
  // The report is read when the output has arrived, not when the tool was started.
  return report::parseProfilerOutput(*output, std::chrono::system_clock::now()).activationLock;
}

}  // namespace vantorel::agent
