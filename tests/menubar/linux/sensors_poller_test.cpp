#include "menubar/linux/sensors_poller.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_agent.hpp"
#include "temporary_folder.hpp"

namespace vantorel::menubar::linux_backend {
namespace {

using namespace std::chrono_literals;
using testing::AfterLastReply;
using testing::FakeAgent;
using testing::snapshotReply;
using vantorel::testing::TemporaryFolder;

// Runs the default main context until `done` or `timeout`.
void runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
}

TEST(SensorsPollerTest, StartsTheNextReadOnlyAPauseAfterTheLastOneAnswered) {
  const TemporaryFolder folder;
  // Each reply takes longer than the pause: a poller on a fixed clock would start the
  // next read while this one still waits.
  const FakeAgent agent(folder.path() / "socket", snapshotReply, 100, 1500ms);
  std::vector<ReadOutcome> outcomes;
  std::vector<std::thread::id> threads;
  // The connection's time limit only has to outlast the agent's delay on a loaded machine.
  SensorsPoller poller(AgentConnection(folder.path() / "socket", 30s), 1s,
                       [&](const ReadOutcome& outcome) {
                         outcomes.push_back(outcome);
                         threads.push_back(std::this_thread::get_id());
                       });
  poller.start();
  poller.start();  // already polling: no second read
  // The agent notes an exchange once its reply is sent, which may be after the poller has
  // handed the answer on.
  runUntil([&] { return outcomes.size() >= 3 && agent.exchanges().size() >= 3; }, 60s);

  ASSERT_GE(outcomes.size(), 3U);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_TRUE(std::holds_alternative<sensors::MacSensors>(outcomes[i]));
    EXPECT_EQ(threads[i], std::this_thread::get_id());  // handed back to the main context
  }
  const auto exchanges = agent.exchanges();
  ASSERT_GE(exchanges.size(), 3U);
  // The pause runs on GLib's whole-second timers, which may fire up to a second early so
  // that wake-ups group; what must hold is that no read starts before the last answer.
  for (std::size_t i = 1; i < exchanges.size(); ++i) {
    EXPECT_GE(exchanges[i].requested, exchanges[i - 1].replied) << i;
  }
  EXPECT_EQ(agent.requestsBeforeTheReply(), 0);
  EXPECT_EQ(agent.connections(), 1);  // one kept connection
}

TEST(SensorsPollerTest, AKeptConnectionThatFailsIsReplacedAndThePollGoesOn) {
  const struct {
    const char* name;
    AfterLastReply after;
    std::chrono::milliseconds timeLimit;  // the connection's
  } cases[] = {
      // The agent ended itself between two reads.
      {"closed", AfterLastReply::close, 30s},
      // The agent takes the call and never answers: the wait ends at the time limit.
      {"silent", AfterLastReply::holdSilently, 2s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryFolder folder;
    const FakeAgent agent(folder.path() / "socket", snapshotReply, 2, 0ms, c.after);
    std::vector<ReadOutcome> outcomes;
    SensorsPoller poller(AgentConnection(folder.path() / "socket", c.timeLimit), 1s,
                         [&](const ReadOutcome& outcome) { outcomes.push_back(outcome); });
    poller.start();
    runUntil([&] { return outcomes.size() >= 4; }, 60s);

    ASSERT_GE(outcomes.size(), 4U);
    for (const auto& outcome : outcomes) {
      EXPECT_TRUE(std::holds_alternative<sensors::MacSensors>(outcome));
    }
    EXPECT_EQ(agent.connections(), 2);
  }
}

TEST(SensorsPollerTest, APollerGoneWhileItsReadWaitsDropsTheAnswer) {
  const struct {
    const char* name;
    std::size_t answeredBefore;  // outcomes handed over before the poller goes
    // How long the reply may take to be sent. The worker keeps its connection open, so
    // the agent notes the reply; the kept connection closes with the poller and the
    // agent's reply goes nowhere, so its whole delay is waited out.
    std::chrono::milliseconds replySent;
  } cases[] = {
      {"connecting, on the worker", 0, 30s},
      {"on the kept connection", 1, 4s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryFolder folder;
    const FakeAgent agent(folder.path() / "socket", snapshotReply, 100, 3s);
    std::size_t outcomes = 0;
    {
      SensorsPoller poller(AgentConnection(folder.path() / "socket", 30s), 1s,
                           [&](const ReadOutcome&) { ++outcomes; });
      poller.start();
      if (c.answeredBefore > 0) {
        runUntil([&] { return outcomes >= c.answeredBefore; }, 30s);
        ASSERT_EQ(outcomes, c.answeredBefore);
        // The pause ends within two seconds; the next reply comes 3 s after its call.
        runUntil([] { return false; }, 2s);
      }
    }
    runUntil([&] { return agent.exchanges().size() > c.answeredBefore; }, c.replySent);
    runUntil([] { return false; }, 300ms);
    EXPECT_EQ(outcomes, c.answeredBefore);
  }
}

}  // namespace
}  // namespace vantorel::menubar::linux_backend
