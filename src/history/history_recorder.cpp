#include "history/history_recorder.hpp"

#include <utility>

namespace vantorel::history {

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryStore> store, Say say,
                                 std::function<Clock::time_point()> now)
    : store_(std::move(store)),
      say_(std::move(say)),
      now_(std::move(now)),
      thread_([this] { run(); }) {}

HistoryRecorder::~HistoryRecorder() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryRecorder::record(const sensors::MacSensors& snapshot) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    if (queue_.size() >= queueLimit) {
      queue_.pop_front();
    }
    queue_.push_back(snapshot);
  }
  wake_.notify_one();
}

void HistoryRecorder::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void HistoryRecorder::run() {
  for (;;) {
    sensors::MacSensors snapshot;
    {
      std::unique_lock lock(mutex_);
      busy_ = false;
      idle_.notify_all();
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;  // stopping, with nothing left to store
      }
      snapshot = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    const auto failure = store_->record(snapshot, now_());
    if (failure) {
      // A program on its way out does not wait out the busy timeout once per reading
      // still queued: when one cannot be stored, neither will the rest be.
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        queue_.clear();
      }
    }
    if (failure && !paused_) {
      paused_ = true;
      say_("history recording paused: " + failure->message);
    } else if (!failure && paused_) {
      paused_ = false;
      say_("history recording resumed");
    }
  }
}

}  // namespace vantorel::history
