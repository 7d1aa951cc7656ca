#include "menubar/linux/agent_connection.hpp"

#include <sys/stat.h>

#include <utility>

#include "agent/service_endpoints.hpp"
#include "client/linux/unix_socket_transport.hpp"

namespace vantorel::menubar::linux_backend {

namespace {

// A refusal names what is wrong with this copy; anything else (the connection lost, no
// reply in time, a reply that makes no sense) is an agent that does not answer.
ReadOutcome outcomeOfFailure(const client::ClientError& failure) {
  if (failure.kind == client::FailureKind::clientRefused) {
    return problemForRefusal(failure.refusal.value_or(client::RefusalReason::unknown));
  }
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
    return outcomeOfFailure(connection.failure());
  }
  client_.emplace(std::move(connection).value());
  auto reply = client_->readSensors();
  if (!reply) {
    client_.reset();
    return outcomeOfFailure(reply.failure());
  }
  return outcomeOfSnapshot(reply.value());
}

}  // namespace vantorel::menubar::linux_backend
