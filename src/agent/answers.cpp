#include "agent/answers.hpp"

#include <asio/post.hpp>
#include <utility>

#include "agent/sensors_agent.hpp"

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
  // Shared, so that the reply can wait in a copyable queue; ends once, after the reply.
  auto work = std::make_shared<WorkScope>(agent_);
  agent_->readings().request(
      [reply = std::move(reply), work = std::move(work)](const SharedReads::Reading& json) {
        reply(json);
        work->finish();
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
