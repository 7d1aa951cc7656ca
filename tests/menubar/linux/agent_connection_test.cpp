#include "menubar/linux/agent_connection.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "temporary_folder.hpp"

namespace vantorel::menubar::linux_backend {
namespace {

using namespace std::chrono_literals;
using vantorel::testing::TemporaryFolder;

int boundSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// A stand-in agent: answers every ReadSensors on a connection with `reply` and, when
// `repliesPerConnection` is reached, closes it, as an agent that has ended itself.
class FakeAgent {
 public:
  FakeAgent(const std::filesystem::path& path, std::string reply, int repliesPerConnection)
      : fd_(boundSocket(path)), reply_(std::move(reply)), perConnection_(repliesPerConnection) {
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeAgent() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  int connections() const { return connections_; }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        return;
      }
      ++connections_;
      for (int answered = 0; answered < perConnection_; ++answered) {
        char byte = 0;
        std::string request;
        while (::read(client, &byte, 1) == 1 && byte != '\0') {
          request += byte;
        }
        if (byte != '\0') {
          break;
        }
        const std::string message = reply_ + '\0';
        if (::send(client, message.data(), message.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.size())) {
          break;
        }
      }
      ::close(client);
    }
  }

  int fd_;
  std::string reply_;
  int perConnection_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

const char* snapshotReply =
    R"({"parameters":{"snapshot":"{\"chipCelsius\":52.0,\"date\":\"2026-01-02T03:04:05Z\",)"
    R"(\"fanRPM\":[2379],\"version\":2}"}})";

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
    const FakeAgent agent(folder.path() / "socket", c.reply, 1);
    AgentConnection connection(folder.path() / "socket", 2s);
    EXPECT_EQ(connection.read(), c.outcome);
  }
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
