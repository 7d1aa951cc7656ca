#include "menubar/linux/agent_connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_agent.hpp"
#include "temporary_folder.hpp"

namespace vantorel::menubar::linux_backend {
namespace {

using namespace std::chrono_literals;
using testing::boundSocket;
using testing::FakeAgent;
using testing::snapshotReply;
using vantorel::testing::TemporaryFolder;

// Sends a read on the kept connection and takes its reply as an event loop would: only
// when the socket has input. Absent when the connection failed.
std::optional<ReadOutcome> readWithoutBlocking(AgentConnection& connection) {
  if (!connection.sendRead()) {
    return std::nullopt;
  }
  for (;;) {
    pollfd input{connection.replyHandle(), POLLIN, 0};
    if (::poll(&input, 1, 5000) != 1) {
      ADD_FAILURE() << "no reply";
      return std::nullopt;
    }
    if (auto outcome = connection.takeReply()) {
      return outcome;
    }
    if (!connection.connected()) {
      return std::nullopt;
    }
  }
}

TEST(AgentConnectionTest, NoSocketMeansTheAgentIsOff) {
  const TemporaryFolder folder;
  EXPECT_EQ(AgentConnection(std::nullopt, 1s).read(), ReadOutcome(ReadProblem::agentOff));
  EXPECT_EQ(AgentConnection(folder.path() / "missing", 1s).read(),
            ReadOutcome(ReadProblem::agentOff));
  const auto plain = folder.write("plain-file", "not a socket");
  EXPECT_EQ(AgentConnection(plain, 1s).read(), ReadOutcome(ReadProblem::agentOff));
}

TEST(AgentConnectionTest, ASocketWithoutAnAgentDoesNotAnswer) {
  const TemporaryFolder folder;
  const auto path = folder.path() / "stale";
  ::close(boundSocket(path));  // left behind, nobody listening
  EXPECT_EQ(AgentConnection(path, 1s).read(), ReadOutcome(ReadProblem::agentNotAnswering));
}

TEST(AgentConnectionTest, RepliesBecomeOutcomes) {
  const struct {
    const char* reply;
    ReadOutcome outcome;
  } cases[] = {
      {snapshotReply,
       [] {
         sensors::MacSensors s;
         s.chipCelsius = 52.0;
         s.fanRPM = {2379};
         s.date = std::chrono::sys_days(std::chrono::year(2026) / 1 / 2) + 3h + 4min + 5s;
         return ReadOutcome(s);
       }()},
      {R"({"parameters":{}})", ReadProblem::noReadings},
      {R"({"parameters":{"snapshot":"not json"}})", ReadProblem::agentNotAnswering},
      {R"({"error":"org.varlink.service.MethodNotFound"})", ReadProblem::agentNotAnswering},
      {R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":"unsigned"}})",
       ReadProblem::unsignedCopy},
      {R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":"otherUser"}})",
       ReadProblem::otherUser},
      {R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":"new"}})",
       ReadProblem::untrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const TemporaryFolder folder;
    const FakeAgent agent(folder.path() / "socket", c.reply, 2);
    AgentConnection connection(folder.path() / "socket", 2s);
    EXPECT_EQ(connection.read(), c.outcome);
    // A reply that can be used keeps the connection; the next read, sent and taken
    // without blocking, means the same.
    if (connection.connected()) {
      EXPECT_EQ(readWithoutBlocking(connection), c.outcome);
    }
  }
}

TEST(AgentConnectionTest, AReadThatDoesNotBlockNeedsAKeptConnectionAndDropsAFailedOne) {
  const TemporaryFolder folder;
  AgentConnection never(folder.path() / "missing", 1s);
  EXPECT_FALSE(never.sendRead());
  EXPECT_EQ(never.replyHandle(), -1);

  // One reply per connection: the agent closes the kept one after the first read.
  const FakeAgent agent(folder.path() / "socket", snapshotReply, 1);
  AgentConnection connection(folder.path() / "socket", 2s);
  ASSERT_TRUE(std::holds_alternative<sensors::MacSensors>(connection.read()));
  ASSERT_TRUE(connection.connected());
  // The call may still go out into the closed connection; its reply never comes.
  if (connection.sendRead()) {
    pollfd input{connection.replyHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&input, 1, 2000), 1);
    EXPECT_EQ(connection.takeReply(), std::nullopt);
  }
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(connection.replyHandle(), -1);
  // read() then starts afresh.
  EXPECT_TRUE(std::holds_alternative<sensors::MacSensors>(connection.read()));
  EXPECT_EQ(agent.connections(), 2);
}

TEST(AgentConnectionTest, KeepsTheConnectionAndReconnectsOnceWhenTheAgentHasGone) {
  const TemporaryFolder folder;
  const FakeAgent agent(folder.path() / "socket", snapshotReply, 3);
  AgentConnection connection(folder.path() / "socket", 2s);
  for (int read = 0; read < 3; ++read) {
    EXPECT_TRUE(std::holds_alternative<sensors::MacSensors>(connection.read()));
  }
  EXPECT_EQ(agent.connections(), 1);
  // The agent closed the kept connection after three replies: the fourth read finds it
  // gone and is answered on a fresh one, not reported as a failure.
  EXPECT_TRUE(std::holds_alternative<sensors::MacSensors>(connection.read()));
  EXPECT_EQ(agent.connections(), 2);
  EXPECT_TRUE(connection.connected());
}

}  // namespace
}  // namespace vantorel::menubar::linux_backend
