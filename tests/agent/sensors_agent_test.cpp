/*
 * Drives a SensorsAgent through its idle rule and its treatment of accepted connections. beginWork
 * and endWork count the work in flight, and checkIdle ends the agent with code 0 once nothing runs
 * and the idle limit is exceeded. Exact times are tested with a clock moved by hand, scheduled
 * checks with the real one. The connection tests show that the right to read the activation lock
 * depends on the listener a connection came through.
 */
#include "agent/sensors_agent.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <asio/post.hpp>
#include <future>
#include <memory>
#include <vector>

#include "agent/service_listener.hpp"
#include "agent_test_support.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;

// Runs `task` on the agent's I/O thread, where the idle check runs, and waits for it.
void onIoThread(SensorsAgent& agent, std::function<void()> task) {
  std::promise<void> done;
  // Capturing by reference works because this function stays blocked until the task has run.
  // Called from the I/O thread itself, it would wait for a task that cannot start.
  asio::post(agent.executors().io, [&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

// The setting keeps a reference to clock, so the clock has to outlive the agent. The tests declare
// it before the rig for that reason.
AgentSettings manualTime(ManualClock& clock) {
  AgentSettings settings;
  settings.uptime = [&clock] { return clock(); };
  return settings;
}

TEST(SensorsAgent, IdleRuleNeedsNoWorkAndStrictlyMoreThanTheLimit) {
  struct Case {
    const char* name;
    int working;
    double idleSeconds;
    bool exits;
  };
  const std::vector<Case> cases = {
      {"just started", 0, 15.0, false},         {"exactly the limit", 0, 60.0, false},
      {"just past the limit", 0, 60.001, true}, {"a quarter past", 0, 75.0, true},
      {"work in flight", 1, 1000.0, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ManualClock clock;
    AgentRig rig(readerWith(std::nullopt), manualTime(clock));
    // This work is deliberately not ended, so even 1000 idle seconds must not cause an exit.
    for (int i = 0; i < testCase.working; ++i) {
      rig.agent().beginWork();
    }
    clock.advance(testCase.idleSeconds);
    onIoThread(rig.agent(), [&] { rig.agent().checkIdle(); });
    EXPECT_EQ(rig.exits(), testCase.exits ? std::vector<int>{0} : std::vector<int>{});
  }
}

TEST(SensorsAgent, IdleTimeStartsAtTheLaterEndOfOverlappingWork) {
  ManualClock clock;
  AgentRig rig(readerWith(std::nullopt), manualTime(clock));
  auto& agent = rig.agent();
  // Counted from the start, work begins at 0 s and 1 s and ends at 6 s and 16 s. The idle time
  // therefore runs from 16 s, when the count reaches 0.
  std::vector<std::int64_t> counts;
  agent.beginWork();
  counts.push_back(agent.working());
  clock.advance(1);
  agent.beginWork();
  counts.push_back(agent.working());
  clock.advance(5);
  agent.endWork();
  counts.push_back(agent.working());
  clock.advance(10);
  agent.endWork();
  counts.push_back(agent.working());
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 1, 0}));
  EXPECT_DOUBLE_EQ(agent.lastActivity(), clock());

  clock.advance(60);
  onIoThread(agent, [&] { agent.checkIdle(); });
  EXPECT_TRUE(rig.exits().empty()) << "60 s after the later end is not yet past the limit";
  // 60.5 s after the last end, and so past the limit of 60.
  clock.advance(0.5);
  onIoThread(agent, [&] { agent.checkIdle(); });
  EXPECT_EQ(rig.exits(), std::vector<int>{0});
}

TEST(SensorsAgent, ScheduledChecksEndAnIdleAgentOnceAndOnlyAfterTheLimit) {
  AgentSettings settings;
  // A check every 20 ms against a limit of 200 ms keeps the test short while it runs on real time.
  settings.idleCheckInterval = 0.02;
  settings.idleLimit = 0.2;
  AgentRig rig(readerWith(std::nullopt), settings);
  rig.agent().scheduleIdleCheck();
  ASSERT_TRUE(rig.waitForExit(10s));
  // Start-up counts as the last activity.
  EXPECT_GT(monotonicUptime() - rig.agent().lastActivity(), 0.2);
  // An ended agent schedules no further check.
  std::this_thread::sleep_for(100ms);
  // The pause spans about five check intervals, so a check still scheduled would have had time to
  // record a second exit.
  EXPECT_EQ(rig.exits(), std::vector<int>{0});
}

TEST(SensorsAgent, WorkInFlightHoldsOffTheExit) {
  AgentSettings settings;
  settings.idleCheckInterval = 0.02;
  settings.idleLimit = 0.1;
  AgentRig rig(readerWith(std::nullopt), settings);
  rig.agent().beginWork();
  rig.agent().scheduleIdleCheck();
  // 400 ms is four times the idle limit, so without the open work the agent would have ended by
  // now.
  EXPECT_FALSE(rig.waitForExit(400ms));
  rig.agent().endWork();
  // Ending the work sets the last activity anew, so the agent gets a full limit from here, however
  // long the work took.
  const double ended = rig.agent().lastActivity();
  ASSERT_TRUE(rig.waitForExit(10s));
  EXPECT_GT(monotonicUptime() - ended, 0.1);
}

// Always answers true, so a reply without the enabled field comes from the listener's flag and not
// from the source.
class FixedActivationLock final : public ActivationLockSource {
 public:
  std::optional<bool> readActivationLock() override { return true; }
};

TEST(SensorsAgent, ConnectionsGetTheirListenersActivationLockFlag) {
  AgentSettings settings;
  settings.activationLock = std::make_shared<FixedActivationLock>();
  AgentRig rig(readerWith(std::nullopt), settings);
  ASSERT_TRUE(rig.listen());
  ASSERT_EQ(rig.agent().listeners().size(), 2U);
  EXPECT_TRUE(rig.agent().listeners()[0].readsActivationLock);
  EXPECT_FALSE(rig.agent().listeners()[1].readsActivationLock);

  RawPeer app(rig.appSocket());
  RawPeer widgets(rig.widgetsSocket());
  ASSERT_TRUE(app.connected() && widgets.connected());
  app.call(sensorsCall("ReadActivationLock"));
  widgets.call(sensorsCall("ReadActivationLock"));
  EXPECT_EQ(app.reply(), R"({"parameters":{"enabled":true}})");
  // A connection without the right gets an ordinary reply that lacks the value, not an error.
  EXPECT_EQ(widgets.reply(), R"({"parameters":{}})");
}

TEST(SensorsAgent, ListenerItDoesNotKnowGrantsNoActivationLock) {
  AgentSettings settings;
  settings.activationLock = std::make_shared<FixedActivationLock>();
  AgentRig rig(readerWith(std::nullopt), settings);
  ASSERT_TRUE(rig.listen());

  // Same policy as the app's listener, but not the same object: identity decides.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int spare[2];
  // spare[0] just gives the listener below a descriptor to hold; the connection under test is the
  // other pair.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, spare), 0);
  ::close(spare[1]);
  // The accept callback does nothing because the test hands the connection to the agent itself.
  auto stranger = std::make_shared<ServiceListener>(
      rig.agent().executors().io, spare[0], rig.agent().listeners()[0].listener->policy(), nullptr,
      [](const ServiceListener&, ServiceListener::Socket, std::shared_ptr<SenderGuard>) {});
  onIoThread(rig.agent(), [&] {
    rig.agent().acceptConnection(*stranger,
                                 ServiceListener::Socket(rig.agent().executors().io,
                                                         asio::local::stream_protocol(), pair[0]));
  });

  std::string greeting(128, '\0');
  const ssize_t greeted = ::recv(pair[1], greeting.data(), greeting.size(), 0);
  // Rules out an error, end of input and a lone terminator, so that subtracting 1 for the closing
  // zero byte below leaves some text.
  ASSERT_GT(greeted, 1);
  greeting.resize(static_cast<std::size_t>(greeted) - 1);
  const auto nonce = greetingNonce(greeting);
  ASSERT_TRUE(nonce) << greeting;
  // The hello has to repeat the nonce from the greeting. Both calls go out in one send, each
  // closed by its own zero byte.
  const std::string call = helloCall(*nonce) + '\0' + sensorsCall("ReadActivationLock") + '\0';
  ASSERT_EQ(::send(pair[1], call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
  std::string reply(64, '\0');
  const ssize_t n = ::recv(pair[1], reply.data(), reply.size(), 0);
  ASSERT_GT(n, 0);
  reply.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(reply, std::string(R"({"parameters":{}})") + '\0');
  ::close(pair[1]);
  // The test's reference is dropped on the I/O thread, so teardown does not run alongside handlers
  // there.
  onIoThread(rig.agent(), [&] { stranger.reset(); });
}

}  // namespace
}  // namespace vantorel::agent
