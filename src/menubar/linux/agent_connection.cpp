#include "menubar/linux/agent_connection.hpp"

#include <sys/stat.h>

#include <utility>

#include "agent/service_endpoints.hpp"
#include "client/linux/unix_socket_transport.hpp"

namespace vantorel::menubar::linux_backend {

namespace {

ReadOutcome outcomeOfFailedRead(const std::string& /*error*/) {
  // An agent that accepted the connection and then gave no usable reply: gone in the
  // meantime, or speaking something else.
  return ReadProblem::agentNotAnswering;
}

}  // namespace

AgentConnection::AgentConnection(std::optional<std::filesystem::path> socketPath,
                                 std::chrono::milliseconds timeout)
    : socketPath_(std::move(socketPath)), timeout_(timeout) {}

AgentConnection AgentConnection::forWidgetsService(std::chrono::milliseconds timeout) {
  auto path = client::linux_backend::serviceSocketPath(agent::widgetsServiceName);
  return AgentConnection(path ? std::optional(path.value()) : std::nullopt, timeout);
}

ReadOutcome AgentConnection::read() {
  if (client_) {
    auto reply = client_->readSensors();
    if (reply) {
      return outcomeOfSnapshot(reply.value());
    }
    client_.reset();
  }
  return readOnFreshConnection();
}

ReadOutcome AgentConnection::readOnFreshConnection() {
  if (!socketPath_) {
    return ReadProblem::agentOff;
  }
  // No socket at all: neither the service manager nor an agent started by hand listens,
  // which is what switching the agent off in the window leaves behind.
  struct stat status {};
  if (::stat(socketPath_->c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
    return ReadProblem::agentOff;
  }
  auto connection = client::SensorsClient::connectTo(*socketPath_, timeout_);
  if (!connection) {
    return ReadProblem::agentNotAnswering;
  }
  client_.emplace(std::move(connection).value());
  auto reply = client_->readSensors();
  if (!reply) {
    client_.reset();
    return outcomeOfFailedRead(reply.error());
  }
  return outcomeOfSnapshot(reply.value());
}

}  // namespace vantorel::menubar::linux_backend
