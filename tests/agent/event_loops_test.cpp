/*
 * Checks a set of event loops, each with its own thread and asio executor. runOn() posts a task to
 * one loop and blocks until it has run, which lets the tests read the results afterwards. They
 * establish that loops do not share threads, that a throwing handler reaches the error callback
 * without ending its loop, and that a loop without work stays alive until stop().
 */
#include "agent/event_loops.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::agent {
namespace {

using namespace std::chrono_literals;

// Runs `task` on `executor` and waits for it; false when it did not run in time.
bool runOn(const asio::any_io_executor& executor, const std::function<void()>& task) {
  std::promise<void> done;
  asio::post(executor, [&] {
    task();
    done.set_value();
  });
  return done.get_future().wait_for(10s) == std::future_status::ready;
}

TEST(EventLoops, EachLoopRunsAllItsWorkOnOneThreadOfItsOwn) {
  EventLoops loops(3);
  loops.start({});
  // The sets need no lock: each is written on its own loop, and runOn() waits for that write
  // before the next task is posted.
  std::vector<std::set<std::thread::id>> threadsOf(loops.size());
  for (int round = 0; round < 20; ++round) {
    for (std::size_t i = 0; i < loops.size(); ++i) {
      ASSERT_TRUE(
          runOn(loops.executor(i), [&, i] { threadsOf[i].insert(std::this_thread::get_id()); }));
    }
  }
  std::set<std::thread::id> all;
  for (const auto& threads : threadsOf) {
    EXPECT_EQ(threads.size(), 1U);
    all.insert(threads.begin(), threads.end());
  }
  EXPECT_EQ(all.size(), loops.size()) << "two loops share a thread";
  EXPECT_FALSE(all.contains(std::this_thread::get_id()));
}

TEST(EventLoops, AHandlerThatThrowsIsReportedAndTheLoopGoesOn) {
  EventLoops loops(1);
  std::mutex lock;
  std::vector<std::string> errors;
  loops.start([&](const std::exception& error) {
    const std::lock_guard guard(lock);
    errors.emplace_back(error.what());
  });
  // Posted ahead of the runOn() task on the same loop, so by the time that task has run, the
  // exception has been thrown and reported.
  asio::post(loops.executor(0), [] { throw std::runtime_error("one connection broke"); });
  bool ran = false;
  EXPECT_TRUE(runOn(loops.executor(0), [&] { ran = true; })) << "the loop stopped serving";
  EXPECT_TRUE(ran);
  const std::lock_guard guard(lock);
  EXPECT_EQ(errors, std::vector<std::string>{"one connection broke"});
}

TEST(EventLoops, IdleLoopsKeepRunningUntilStopped) {
  EventLoops loops(2);
  loops.start({});
  // An asio loop with nothing to do returns from run() unless something keeps it busy; the pause
  // gives such an early end time to happen.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(runOn(loops.executor(1), [] {})) << "a loop without work ended";
  loops.stop();
  loops.join();
}

}  // namespace
}  // namespace vantorel::agent
