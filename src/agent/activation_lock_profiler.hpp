#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "agent/activation_lock_source.hpp"
#include "report/profiler_runner.hpp"

namespace vantorel::agent {

// Learns the Activation Lock state from the machine's hardware report: runs
// `system_profiler -xml SPHardwareDataType` and reads the report's lock status.
// Absent when the tool cannot be started (it does not exist on Linux), fails, overruns
// its time limit or does not state the lock. Each call runs its own child, so several
// calls may block side by side.
class ProfilerActivationLock final : public ActivationLockSource {
 public:
  // The agent's own source: always /usr/sbin/system_profiler, within 20 seconds.
  ProfilerActivationLock();

  // For tests only: another program in the profiler's place, and another time limit.
  explicit ProfilerActivationLock(
      std::string profilerPath,
      std::chrono::duration<double> timeLimit = report::profilerTimeLimit);

  std::optional<bool> readActivationLock() override;

 private:
  std::optional<bool> readOnce() const;

  std::string profilerPath_;
  std::chrono::duration<double> timeLimit_;
};

}  // namespace vantorel::agent
