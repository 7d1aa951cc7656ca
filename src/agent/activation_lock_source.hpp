#pragma once

#include <optional>

namespace vantorel::agent {

// Finds out whether Activation Lock is enabled on this machine.
class ActivationLockSource {
 public:
  virtual ~ActivationLockSource() = default;

  // True when enabled, false when disabled, absent when the machine's hardware report
  // could not be had or does not say. Blocks for as long as that takes; the agent calls
  // it on a background thread, possibly for several requests at once.
  virtual std::optional<bool> readActivationLock() = 0;
};

}  // namespace vantorel::agent
