/*
 * Connects listeners, sessions and the shared sensor reader, and ends the process after a long
 * enough idle stretch. A listener hands each admitted socket to acceptConnection, which builds a
 * session and starts it on that session's executor. beginWork and endWork keep a count and a time
 * stamp under one lock; checkIdle, re-armed through a timer, decides from both. The agent must be
 * owned by a shared_ptr before listeners are added, since its callbacks hold weak references to
 * it.
 */
#include "agent/sensors_agent.hpp"

#include <asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <string>

#include "agent/answers.hpp"
#include "agent/code_signing_requirement.hpp"
#include "agent/connection_greeting.hpp"
#include "agent/linux/random_nonce.hpp"
#include "agent/request_handler.hpp"
#include "agent/service_listener.hpp"
#include "agent/varlink_session.hpp"
#include "sensors/mac_sensors.hpp"
#include "sensors/snapshot_json.hpp"

namespace vantorel::agent {
namespace {

[[noreturn]] void leaveProcess(int status) {
  // Other threads may be in the middle of a reply; destructors of statics must not run
  // under them. Nothing is buffered that would need flushing.
  std::_Exit(status);
}

}  // namespace

double monotonicUptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SensorsAgent::SensorsAgent(AgentExecutors executors, std::unique_ptr<sensors::SensorReader> reader,
                           AgentSettings settings)
    : executors_(std::move(executors)),
      reader_(std::move(reader)),
      settings_(std::move(settings)),
      idleTimer_(executors_.io) {
  connectionLoops_ = std::make_shared<LoopRotation>(executors_.connections);
  // The lambda shares ownership of the reader and does not capture the agent, so a read in
  // progress does not depend on the agent's lifetime.
  readings_ = std::make_shared<SharedReads>(executors_.reader, [reader = reader_] {
    // The snapshot is stamped when its read starts, after every request it answers.
    const auto snapshot = reader->readSnapshot(std::chrono::system_clock::now());
    SharedReads::Reading json;
    // A snapshot without any value leaves `json` as it was constructed, which stands for "no
    // snapshot" and not for an empty one.
    if (sensors::hasAnyReading(snapshot)) {
      json = sensors::encodeSnapshot(snapshot);
    }
    return json;
  });
  if (!settings_.uptime) {
    settings_.uptime = monotonicUptime;
  }
  if (!settings_.exitProcess) {
    settings_.exitProcess = leaveProcess;
  }
  // Must follow the defaults above, as calling an empty std::function throws. The idle time thus
  // counts from construction, even if no client ever comes.
  lastActivity_ = settings_.uptime();
}

SensorsAgent::~SensorsAgent() = default;

void SensorsAgent::addListener(std::string_view serviceName,
                               std::span<const std::string_view> allowedIdentifiers,
                               bool readsActivationLock, int listeningFd) {
  // The policy copies the identifiers into strings of its own, so the caller's span need not
  // outlive this call.
  ListenerPolicy policy{
      .serviceName = std::string(serviceName),
      .allowedIdentifiers = {allowedIdentifiers.begin(), allowedIdentifiers.end()},
      .requirement = codeSigningRequirement(allowedIdentifiers),
      .readsActivationLock = readsActivationLock,
  };
  // The agent owns its listeners; a strong reference in their callback would form a cycle and
  // neither would be destroyed.
  std::weak_ptr<SensorsAgent> weakAgent = weak_from_this();
  auto listener = std::make_shared<ServiceListener>(
      executors_.io, listeningFd, std::move(policy), settings_.admission,
      [weakAgent](const ServiceListener& from, Socket socket,
                  std::shared_ptr<SenderGuard> senders) {
        if (const auto agent = weakAgent.lock()) {
          agent->acceptConnection(from, std::move(socket), std::move(senders));
        }
      },
      settings_.descriptors, connectionLoops_);
  listeners_.push_back({std::move(listener), readsActivationLock});
}

void SensorsAgent::resumeListeners() {
  for (const auto& entry : listeners_) {
    entry.listener->resume();
  }
}

bool SensorsAgent::acceptConnection(const ServiceListener& listener, Socket socket,
                                    std::shared_ptr<SenderGuard> senders) {
  bool readsActivationLock = false;
  for (const auto& entry : listeners_) {
    // Listeners are matched by address, and the flag stays false when none matches.
    if (entry.listener.get() == &listener) {
      readsActivationLock = entry.readsActivationLock;
      break;
    }
  }
  const auto nonce = linux_backend::randomNonce();
  if (!nonce) {
    // No greeting can be made that code before the check could not have guessed.
    return false;
  }
  auto answers = std::make_shared<Answers>(shared_from_this(), readsActivationLock);
  auto session = std::make_shared<VarlinkSession>(
      std::move(socket), RequestHandler(std::move(answers)), nonceText(*nonce), std::move(senders));
  // The session is touched only on its own loop, from its first step on.
  const auto loop = session->executor();
  // `loop` is fetched beforehand because this call moves `session` away. The posted lambda keeps
  // the session alive until start has run.
  asio::post(loop, [session = std::move(session)] { session->start(); });
  return true;
}

// Each call needs exactly one endWork. A missing one leaves the count above zero, and checkIdle
// then never ends the process.
void SensorsAgent::beginWork() {
  const std::lock_guard guard(lock_);
  ++working_;
  lastActivity_ = settings_.uptime();
}

void SensorsAgent::endWork() {
  const std::lock_guard guard(lock_);
  --working_;
  // Stamped again at the end so that a request of 90 seconds does not use up the idle limit while
  // it runs.
  lastActivity_ = settings_.uptime();
}

void SensorsAgent::scheduleIdleCheck() {
  // The interval is a double in seconds and is cut to whole clock ticks. Setting the expiry
  // cancels a wait still pending, which then arrives with an error and is dropped below.
  idleTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(settings_.idleCheckInterval)));
  idleTimer_.async_wait([weakAgent = weak_from_this()](const std::error_code& error) {
    if (error) {
      return;
    }
    if (const auto agent = weakAgent.lock()) {
      agent->checkIdle();
    }
  });
}

void SensorsAgent::checkIdle() {
  {
    // Held through the exit call, so no request can begin between the test and the end of the
    // process. The mutex is not recursive: an exitProcess that returns must not call working() or
    // lastActivity().
    const std::lock_guard guard(lock_);
    // The comparison is strict. With a limit of 60 and last activity at 100, a check at exactly
    // 160 schedules another, and one at 175 ends the process.
    if (working_ == 0 && settings_.uptime() - lastActivity_ > settings_.idleLimit) {
      settings_.exitProcess(0);
      // Only a stand-in for the exit returns here; the agent has ended all the same.
      return;
    }
  }
  scheduleIdleCheck();
}

// The lock is needed because requests change the count from other threads; the value may be
// outdated once returned.
std::int64_t SensorsAgent::working() const {
  const std::lock_guard guard(lock_);
  return working_;
}

double SensorsAgent::lastActivity() const {
  const std::lock_guard guard(lock_);
  return lastActivity_;
}

}  // namespace vantorel::agent
