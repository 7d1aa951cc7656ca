/*
 * Holds posted work in a map sorted by due time and posting number, and runs it from the front on
 * the calling thread. The mutex guards the map and the fake clock but is released while work runs,
 * so work may post more or read the clock.
 */
#include "app/manual_main_executor.hpp"

namespace vantorel::app {

void ManualMainExecutor::post(std::function<void()> work) {
  postAfter(std::chrono::milliseconds{0}, std::move(work));
}

void ManualMainExecutor::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  {
    const std::lock_guard lock(mutex_);
    // A negative delay counts as zero, so nothing is filed before the current time.
    const auto due = now_ + (delay.count() > 0 ? delay : std::chrono::milliseconds{0});
    work_.emplace(std::make_pair(due, sequence_++), std::move(work));
  }
  posted_.notify_all();
}

bool ManualMainExecutor::runOneDue() {
  std::function<void()> work;
  {
    const std::lock_guard lock(mutex_);
    auto first = work_.begin();
    if (first == work_.end() || first->first.first > now_) {
      return false;
    }
    // Work is moved out and erased before it runs, so a nested run cannot pick it up again.
    work = std::move(first->second);
    work_.erase(first);
  }
  work();
  return true;
}

std::size_t ManualMainExecutor::runPending() {
  std::size_t count = 0;
  while (runOneDue()) {
    ++count;
  }
  return count;
}

std::size_t ManualMainExecutor::advance(std::chrono::milliseconds step) {
  std::size_t count = runPending();
  std::chrono::milliseconds target;
  {
    const std::lock_guard lock(mutex_);
    target = now_ + step;
  }
  // The clock stops at each due time on the way. From 0 with a step of 10, work due at 3 that
  // posts more with a delay of 4 has it run at 7, within the same call.
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      auto first = work_.begin();
      if (first == work_.end() || first->first.first > target) {
        now_ = target;
        break;
      }
      if (first->first.first > now_) {
        now_ = first->first.first;
      }
    }
    count += runPending();
  }
  return count + runPending();
}

std::size_t ManualMainExecutor::waitAndRun(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // The fake clock stands still during this real wait, so work due later does not end it.
    posted_.wait_for(lock, timeout,
                     [this] { return !work_.empty() && work_.begin()->first.first <= now_; });
  }
  return runPending();
}

std::chrono::milliseconds ManualMainExecutor::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualMainExecutor::scheduledCount() const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [key, work] : work_) {
    if (key.first > now_) {
      ++count;
    }
  }
  return count;
}

std::optional<std::chrono::milliseconds> ManualMainExecutor::nextDue() const {
  const std::lock_guard lock(mutex_);
  if (work_.empty()) {
    return std::nullopt;
  }
  return work_.begin()->first.first;
}

}  // namespace vantorel::app
