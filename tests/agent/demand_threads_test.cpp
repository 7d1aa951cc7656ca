/*
 * Exercises a thread pool that starts threads when tasks are posted and lets them end when idle.
 * The tests post through the pool's asio executor, hold tasks at a Gate to freeze the pool in a
 * known state, and poll with eventually() for what happens on other threads. They cover the upper
 * bound on threads, the order of tasks on one thread, and what destruction does to running and
 * queued tasks.
 */
#include "agent/demand_threads.hpp"

#include <gtest/gtest.h>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vantorel::agent {
namespace {

using namespace std::chrono_literals;

// Polls `condition` until it holds or 10 s have gone.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A gate that tasks wait at until the test opens it.
class Gate {
 public:
  // The count goes up before blocking and is not lowered again, so waiting() tells how many tasks
  // have arrived so far, including those that pass an open gate at once.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int waiting() {
    const std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(DemandThreads, NoThreadUntilWorkComesAndNoneAfterItWent) {
  DemandThreads threads(2, 50ms);
  EXPECT_EQ(threads.threadCount(), 0U);
  const asio::any_io_executor executor = threads.get_executor();

  Gate gate;
  std::mutex mutex;
  std::set<std::thread::id> ran;
  for (int i = 0; i < 5; ++i) {
    // Move-only state, as the agent's work scopes are.
    asio::post(executor, [&, token = std::make_unique<int>(i)] {
      gate.wait();
      const std::lock_guard lock(mutex);
      ran.insert(std::this_thread::get_id());
    });
  }
  // Both threads are now stuck in the gate and the other three tasks are queued, so the count
  // checked next is taken while there is a reason to want more threads.
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 2; }));
  EXPECT_EQ(threads.threadCount(), 2U) << "at most the maximum";
  gate.open();
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 5; }));
  EXPECT_TRUE(eventually([&] { return threads.threadCount() == 0U; }))
      << "the threads end once they found nothing to do";
  const std::lock_guard lock(mutex);
  // The first two tasks were held at the same time, so they must have been on two different
  // threads.
  EXPECT_EQ(ran.size(), 2U);
  EXPECT_EQ(ran.count(std::this_thread::get_id()), 0U);
}

TEST(DemandThreads, OneThreadRunsTasksInTheirOrderAndComesBackForLaterWork) {
  DemandThreads threads(1, 20ms);
  std::mutex mutex;
  std::vector<int> order;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      asio::post(threads.get_executor(), [&, i] {
        const std::lock_guard lock(mutex);
        order.push_back(i);
      });
    }
    ASSERT_TRUE(eventually([&] {
      const std::lock_guard lock(mutex);
      // The vector is kept across rounds: 4 entries after the first, 8 after the second.
      return order.size() == static_cast<std::size_t>(4 * (round + 1));
    }));
    // Waiting for the thread to end makes the second round prove that a new one is started for
    // later work.
    EXPECT_TRUE(eventually([&] { return threads.threadCount() == 0U; })) << "round " << round;
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
}

// Tasks that have not started when the threads go are dropped, not run; a running one
// is waited for.
TEST(DemandThreads, EndingWaitsForTheRunningTaskAndDropsTheRest) {
  auto threads = std::make_unique<DemandThreads>(1);
  Gate gate;
  bool finished = false;
  bool ranLater = false;
  asio::post(threads->get_executor(), [&] {
    gate.wait();
    finished = true;
  });
  // The queued task's copy of this pointer keeps the use count above 1 for as long as the task
  // exists.
  auto held = std::make_shared<int>(0);
  asio::post(threads->get_executor(), [&ranLater, held] { ranLater = true; });
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
  // The gate has to be opened from another thread, since reset() below blocks until the first task
  // is done. The 20 ms let reset() begin while that task is still held; otherwise the second task
  // could get its turn.
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.open();
  });
  threads.reset();
  opener.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(ranLater);
  EXPECT_EQ(held.use_count(), 1) << "the dropped task was destroyed";
}

}  // namespace
}  // namespace vantorel::agent
