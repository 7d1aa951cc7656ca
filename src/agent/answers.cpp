#include "agent/answers.hpp"

#include <asio/defer.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <utility>

#include "agent/sensors_agent.hpp"
#include "sensors/mac_sensors.hpp"
#include "sensors/snapshot_json.hpp"

namespace vantorel::agent {
namespace {

// One unit of work on the agent's books: begun on construction, ended exactly once, by
// finish() after the reply or else when the work is dropped unrun.
class WorkScope {
 public:
  explicit WorkScope(std::shared_ptr<SensorsAgent> agent) : agent_(std::move(agent)) {
    agent_->beginWork();
  }
  WorkScope(WorkScope&& other) noexcept : agent_(std::move(other.agent_)) {}
  WorkScope& operator=(WorkScope&&) = delete;
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;
  ~WorkScope() { finish(); }

  void finish() {
    if (agent_) {
      std::exchange(agent_, nullptr)->endWork();
    }
  }

 private:
  std::shared_ptr<SensorsAgent> agent_;
};

}  // namespace

Answers::Answers(std::shared_ptr<SensorsAgent> agent, bool readsActivationLock)
    : agent_(std::move(agent)), readsActivationLock_(readsActivationLock) {}

void Answers::versionWithReply(const std::function<void(std::int64_t)>& reply) {
  reply(serviceVersion);
}

void Answers::releaseVersionWithReply(
    const std::function<void(std::optional<std::string>)>& reply) {
  reply(agent_->releaseVersion());
}

void Answers::readSensorsWithReply(std::function<void(std::optional<std::string>)> reply) {
  WorkScope work(agent_);
  // Deferred, not posted: the read runs next on this very thread when it is free, while
  // the loop's other thread takes over the sockets.
  asio::defer(agent_->executors().reader, [agent = agent_, reply = std::move(reply),
                                           work = std::move(work)]() mutable {
    const auto snapshot = agent->reader().readSnapshot(std::chrono::system_clock::now());
    std::optional<std::string> json;
    if (sensors::hasAnyReading(snapshot)) {
      json = sensors::encodeSnapshot(snapshot);
    }
    reply(std::move(json));
    work.finish();
  });
}

void Answers::readActivationLockWithReply(std::function<void(std::optional<bool>)> reply) {
  if (!readsActivationLock_ || agent_->activationLock() == nullptr) {
    reply(std::nullopt);
    return;
  }
  WorkScope work(agent_);
  asio::post(agent_->executors().blocking,
             [agent = agent_, reply = std::move(reply), work = std::move(work)]() mutable {
               reply(agent->activationLock()->readActivationLock());
               work.finish();
             });
}

}  // namespace vantorel::agent
