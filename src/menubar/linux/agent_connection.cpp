#include "menubar/linux/agent_connection.hpp"

#include <sys/stat.h>

#include <memory>
#include <utility>

#include "agent/service_endpoints.hpp"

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
    drop();
  }
  return readOnFreshConnection();
}

bool AgentConnection::sendRead() {
  if (transport_ == nullptr) {
    return false;
  }
  // The call is a few dozen bytes into an idle socket's buffer: it never waits.
  if (!transport_->post(client::SensorsClient::readSensorsCall())) {
    drop();
    return false;
  }
  return true;
}

std::optional<ReadOutcome> AgentConnection::takeReply() {
  if (transport_ == nullptr) {
    return std::nullopt;
  }
  auto message = transport_->receiveReady();
  if (message && !message.value()) {
    return std::nullopt;  // on its way
  }
  const auto reply = message ? client::SensorsClient::readSensorsReply(*message.value())
                             : client::SensorsClient::readSensorsReply(message.failure());
  if (!reply) {
    drop();
    return std::nullopt;
  }
  return outcomeOfSnapshot(reply.value());
}

int AgentConnection::replyHandle() const {
  return transport_ == nullptr ? -1 : transport_->nativeHandle();
}

void AgentConnection::drop() {
  transport_ = nullptr;
  client_.reset();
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
  client::linux_backend::UnixSocketTransport* socket = nullptr;
  auto connected = client::SensorsClient::connectTo(*socketPath_, timeout_, socket);
  if (!connected) {
    return outcomeOfFailure(connected.failure());
  }
  client_.emplace(std::move(connected).value());
  transport_ = socket;
  auto reply = client_->readSensors();
  if (!reply) {
    drop();
    return outcomeOfFailure(reply.failure());
  }
  return outcomeOfSnapshot(reply.value());
}

}  // namespace vantorel::menubar::linux_backend
