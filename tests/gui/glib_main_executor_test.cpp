/*
 * Checks the executor's promises on a main context that only the test's thread iterates: order
 * within each posting thread, no nested running, delays, and dropping work once the executor is
 * gone. Posted work runs only while a test iterates the context, so the tests can record results
 * in plain vectors without locks and decide exactly when work may run.
 */
#include "app/gtk/glib_main_executor.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vantorel::app::gtk {
namespace {

using namespace std::chrono_literals;

// A main context of the test's own, iterated on the test's thread.
class GlibMainExecutorTest : public ::testing::Test {
 protected:
  GlibMainExecutorTest() : context_(g_main_context_new()) {}
  ~GlibMainExecutorTest() override { g_main_context_unref(context_); }

  // Iterates until `done` or the deadline; returns whether `done` became true.
  bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      // Does not block when nothing is ready, so the deadline above is still checked.
      g_main_context_iteration(context_, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  GMainContext* context_;
};

TEST_F(GlibMainExecutorTest, RunsPostsFromManyThreadsOnTheContextInEachThreadsOrder) {
  GlibMainExecutor executor(context_);
  constexpr int threads = 4;
  constexpr int postsPerThread = 500;
  std::vector<std::vector<int>> seen(threads);
  std::vector<std::thread::id> runOn;
  std::vector<std::thread> posters;
  posters.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < postsPerThread; ++i) {
        // Captures `t` and `i` by value, since the work runs after the loop has moved on and the
        // thread has ended.
        executor.post([&, t, i] {
          seen[static_cast<std::size_t>(t)].push_back(i);
          runOn.push_back(std::this_thread::get_id());
        });
      }
    });
  }
  // All 4 * 500 = 2000 posts are made before the first iteration, so posting must not wait for the
  // work to run.
  for (auto& poster : posters) {
    poster.join();
  }
  ASSERT_TRUE(iterateUntil([&] { return runOn.size() == std::size_t{threads} * postsPerThread; }));
  for (const auto& order : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(postsPerThread));
    // Sorted numbers show that a thread's posts kept their order; how the threads interleave is
    // left open.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
  for (const auto id : runOn) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
}

TEST_F(GlibMainExecutorTest, WorkPostedByWorkRunsAfterwardsNotInside) {
  GlibMainExecutor executor(context_);
  std::vector<std::string> order;
  executor.post([&] {
    order.emplace_back("outer begins");
    executor.post([&] { order.emplace_back("inner"); });
    order.emplace_back("outer ends");
  });
  ASSERT_TRUE(iterateUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "outer ends", "inner"}));
}

TEST_F(GlibMainExecutorTest, DelayedWorkWaitsAtLeastItsDelay) {
  GlibMainExecutor executor(context_);
  std::vector<std::string> order;
  // Taken before the post, so the measured time cannot come out shorter than the delay actually
  // waited.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ranAt;
  executor.postAfter(120ms, [&] {
    ranAt = std::chrono::steady_clock::now();
    order.emplace_back("delayed");
  });
  executor.post([&] { order.emplace_back("now"); });
  // A delay that does not fit the timer's range still runs (after the others).
  executor.postAfter(-5ms, [&] { order.emplace_back("negative"); });
  ASSERT_TRUE(iterateUntil([&] { return order.size() == 3; }));
  // Only the last place is checked; the other two may run in either order.
  EXPECT_EQ(order.back(), "delayed");
  EXPECT_GE(ranAt - start, 120ms);
}

TEST_F(GlibMainExecutorTest, WorkStillQueuedWhenTheExecutorGoesIsDropped) {
  std::atomic<int> ran = 0;
  {
    // The inner scope destroys the executor while both pieces of work are pending and the context
    // lives on.
    GlibMainExecutor executor(context_);
    executor.post([&] { ++ran; });
    executor.postAfter(1ms, [&] { ++ran; });
  }
  // Lets the 1 ms delay pass, so that a timer left behind would be due in the iterations below.
  std::this_thread::sleep_for(5ms);
  // Dispatching the orphaned sources must neither run the work nor touch freed memory.
  for (int i = 0; i < 20; ++i) {
    g_main_context_iteration(context_, FALSE);
  }
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace vantorel::app::gtk
