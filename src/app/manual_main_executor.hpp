#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "app/main_executor.hpp"

namespace vantorel::app {

// A MainExecutor driven by hand, for tests and tools: nothing runs until the owner calls
// runPending or advance on its own thread, which then is the "main thread". Time is a
// fake steady clock that moves only through advance.
class ManualMainExecutor final : public MainExecutor {
 public:
  void post(std::function<void()> work) override;
  void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

  // Runs everything that is due now, including work that due work posts, and returns how
  // many pieces ran.
  std::size_t runPending();

  // Moves the fake clock forward by `step`, running due work at the time it falls due.
  std::size_t advance(std::chrono::milliseconds step);

  // Runs pending work, waiting up to `timeout` (real time) for work posted from other
  // threads, until at least one piece ran; returns how many ran.
  std::size_t waitAndRun(std::chrono::milliseconds timeout);

  // The fake clock, starting at zero.
  std::chrono::milliseconds now() const;

  // Work waiting for a later time, and when the earliest of it falls due.
  std::size_t scheduledCount() const;
  std::optional<std::chrono::milliseconds> nextDue() const;

 private:
  bool runOneDue();

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::chrono::milliseconds now_{0};
  std::uint64_t sequence_ = 0;
  // Ordered by due time, then by posting order.
  std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, std::function<void()>> work_;
};

}  // namespace vantorel::app
