// The idle exit with the real intervals: checks every 15 s, exit after more than 60 s
// without work. Each case takes over a minute.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "agent_test_support.hpp"
#include "client/sensors_client.hpp"
#include "signed_clients.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using std::chrono::duration;
using std::chrono::steady_clock;

std::filesystem::path machine(const std::string& name) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / name;
}

double secondsBetween(steady_clock::time_point from, steady_clock::time_point to) {
  return duration<double>(to - from).count();
}

// Checks run 15 s apart, so the exit comes at the first check past the limit; the
// margin is for a loaded machine, not for the rule.
constexpr double latestExit = 75.0 + 5.0;

TEST(AgentIdleExit, VersionCallsDoNotKeepTheAgentAlive) {
  ClientSigning signing;
  const auto ctl = signing.signedCopy(ctlProgram(), "ctl-widgets", widgetsClientIdentifiers[0]);
  TempDir runtime;
  const auto started = steady_clock::now();
  // The test build of the agent, with the real intervals, trusting the test authority.
  AgentProcess agent({.program = harnessProgram(),
                      .arguments = signing.harnessArguments(),
                      .environment = agentEnvironment(runtime.path(), machine("intel-laptop")),
                      .passedSockets = {},
                      .passedNames = {}});
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(widgetsServiceName)));

  // Every 10 s up to 50 s; a call at 60 s would race the exit itself.
  for (int second = 0; second <= 50; second += 10) {
    std::this_thread::sleep_until(started + std::chrono::seconds(second));
    const auto ran = runProgram(ctl, {"call", "widgets", "Version"},
                                agentEnvironment(runtime.path(), std::nullopt));
    EXPECT_EQ(ran.out, "1\n") << "at " << second << " s: " << ran.err;
  }
  EXPECT_EQ(agent.waitForExit(std::chrono::seconds(60)), 0) << agent.standardError();
  const double lifetime = secondsBetween(started, agent.endedAt());
  EXPECT_GT(lifetime, 60.0);
  EXPECT_LT(lifetime, latestExit);
}

TEST(AgentIdleExit, IdleTimeCountsFromTheEndOfASlowRead) {
  TempDir runtime;
  const auto started = steady_clock::now();
  // The test build of the agent, over a sensor source that takes 5 s to list.
  AgentProcess agent({.program = harnessProgram(),
                      .arguments = {"--read-delay", "5", "--admit-same-user"},
                      .environment = agentEnvironment(runtime.path(), machine("intel-laptop")),
                      .passedSockets = {},
                      .passedNames = {}});
  const auto socket = runtime.path() / std::string(appServiceName);
  ASSERT_TRUE(waitForSocket(socket));
  auto connected = client::SensorsClient::connectTo(socket);
  ASSERT_TRUE(connected) << connected.error();
  auto sensorsClient = std::move(connected).value();
  const auto reply = sensorsClient.readSensorsJSON();
  const auto readEnded = steady_clock::now();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply.value());
  EXPECT_GE(secondsBetween(started, readEnded), 5.0);

  EXPECT_EQ(agent.waitForExit(std::chrono::seconds(100)), 0) << agent.standardError();
  const double idle = secondsBetween(readEnded, agent.endedAt());
  EXPECT_GT(idle, 60.0) << "counted from the start of the read, the agent would end sooner";
  EXPECT_LT(idle, latestExit);
}

}  // namespace
}  // namespace vantorel::agent
