#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

namespace vantorel::agent {

// Descriptors held back from accepting: enough for the checks that may run at once
// (each opens a pidfd, the process folder, the executable and its signature) and for
// the agent's own files and profiler pipes.
inline constexpr std::size_t defaultDescriptorReserve = 192;

// Decides whether the agent has descriptors left to take one more connection. The
// count of open descriptors is asked for only now and then: after a count, half of
// the descriptors then free beyond the reserve may be taken without counting again.
// Thread-safe.
class DescriptorBudget {
 public:
  // `limit` is the process's descriptor limit; `countOpen` counts the descriptors it
  // has open.
  DescriptorBudget(std::size_t limit, std::function<std::size_t()> countOpen,
                   std::size_t reserve = defaultDescriptorReserve);

  // True when another connection may be accepted, and counts it.
  bool roomForAnother();

  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::function<std::size_t()> countOpen_;
  std::size_t reserve_;
  std::mutex mutex_;
  std::size_t allowance_ = 0;
};

}  // namespace vantorel::agent
