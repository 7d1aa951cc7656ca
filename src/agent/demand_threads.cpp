/*
 * Runs queued tasks on threads started on demand. post() queues a task, then wakes a waiting
 * thread or starts another; work() takes tasks until it has lingered without one, then leaves its
 * id for a later post() to join. One mutex guards the queue, counts and thread lists, and is
 * released while a task runs.
 */
#include "agent/demand_threads.hpp"

#include <algorithm>

namespace vantorel::agent {

DemandThreads::DemandThreads(std::size_t maximum, std::chrono::milliseconds linger)
    : maximum_(std::max<std::size_t>(maximum, 1)), linger_(linger) {}

DemandThreads::~DemandThreads() {
  std::vector<std::thread> threads;
  std::deque<Task> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // Swapped out so that the tasks are destroyed, and the threads joined, without the lock that
    // work() needs in order to end.
    dropped.swap(tasks_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) {
    thread.join();
  }
}

std::size_t DemandThreads::threadCount() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

void DemandThreads::post(Task task) {
  const std::lock_guard lock(mutex_);
  if (stopping_) {
    return;
  }
  tasks_.push_back(std::move(task));
  // A waiting thread takes it, unless more tasks wait than threads do.
  if (tasks_.size() <= waiting_) {
    wake_.notify_one();
    return;
  }
  if (running_ < maximum_) {
    reapEnded();
    ++running_;
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void DemandThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!tasks_.empty() && !stopping_) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      // Whatever the task held goes before the lock is taken again.
      { const Task gone = std::move(task); }
      lock.lock();
    }
    if (stopping_) {
      break;
    }
    ++waiting_;
    const bool woken =
        wake_.wait_for(lock, linger_, [this] { return !tasks_.empty() || stopping_; });
    --waiting_;
    if (!woken) {
      break;  // nothing came while it lingered
    }
  }
  --running_;
  if (!stopping_) {
    ended_.push_back(std::this_thread::get_id());
  }
}

void DemandThreads::reapEnded() {
  for (const auto id : ended_) {
    const auto thread = std::find_if(threads_.begin(), threads_.end(),
                                     [id](const std::thread& t) { return t.get_id() == id; });
    if (thread != threads_.end()) {
      // The thread listed its id as its last step under the lock, so joining it here cannot
      // deadlock.
      thread->join();
      threads_.erase(thread);
    }
  }
  ended_.clear();
}

}  // namespace vantorel::agent
