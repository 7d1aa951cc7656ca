/*
 * Work queued under the mutex from any thread is run by one thread, in order of arrival.
 */
#include "app/serial_worker.hpp"

#include <utility>

namespace vantorel::app {

// thread_ is declared last, so the mutex, queue and flag exist before run() uses them.
SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  thread_.join();
  // `dropped` goes here, on the destroying thread, outside the lock.
}

void SerialWorker::submit(std::function<void()> work) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so work may itself call submit() without deadlocking.
    work();
  }
}

}  // namespace vantorel::app
