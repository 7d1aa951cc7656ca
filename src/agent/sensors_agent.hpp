#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/activation_lock_source.hpp"
#include "agent/descriptor_budget.hpp"
#include "agent/event_loops.hpp"
#include "agent/peer_admission.hpp"
#include "agent/shared_reads.hpp"
#include "sensors/sensor_reader.hpp"

namespace vantorel::agent {

class ServiceListener;

// Seconds between two idle checks, and the idle time after which the agent ends.
inline constexpr double idleCheckInterval = 15.0;
inline constexpr double idleLimit = 60.0;

// Seconds of the monotonic clock (CLOCK_MONOTONIC): never jumps with the wall clock.
double monotonicUptime();

// Where the agent's work runs. `io` runs the listeners and the idle check.
// `connections` are the loops that serve connections: each is a single-threaded
// context, a connection is given one of them in turn and served by it alone for its
// whole life, so that cheap calls are answered on the thread that read them; without
// any, each connection gets a strand of its own over `io`. `reader` runs the sensor
// reads (one at a time, shared by the requests that wait, see SharedReads) and must
// not be one of those loops, so that a read holds up no connection; `blocking` runs
// Activation Lock look-ups, which may block for many seconds (only needed when an
// ActivationLockSource is given).
struct AgentExecutors {
  asio::any_io_executor io;
  std::vector<asio::any_io_executor> connections;
  asio::any_io_executor reader;
  asio::any_io_executor blocking;
};

struct AgentSettings {
  double idleCheckInterval = agent::idleCheckInterval;
  double idleLimit = agent::idleLimit;
  // The clock the idle rule reads, in seconds.
  std::function<double()> uptime = monotonicUptime;
  // Ends the process with the given status. The default leaves at once, running no
  // destructors or exit handlers while other threads are still serving.
  std::function<void(int)> exitProcess;
  // The program's release version, as its bundle states it.
  std::optional<std::string> releaseVersion;
  // Answers Activation Lock requests on listeners that allow them; without one those
  // requests answer "no value" at once.
  std::shared_ptr<ActivationLockSource> activationLock;
  // Decides which peers each listener lets in; required.
  std::shared_ptr<PeerAdmission> admission;
  // Holds accepting back while descriptors run short; without one, descriptors are
  // not watched.
  std::shared_ptr<DescriptorBudget> descriptors;
};

// The agent's central object: owns the sensor reader and the listeners, counts the
// requests doing work, and ends the process once it has been idle long enough.
class SensorsAgent : public std::enable_shared_from_this<SensorsAgent> {
 public:
  using Socket = asio::local::stream_protocol::socket;

  SensorsAgent(AgentExecutors executors, std::unique_ptr<sensors::SensorReader> reader,
               AgentSettings settings);
  ~SensorsAgent();

  SensorsAgent(const SensorsAgent&) = delete;
  SensorsAgent& operator=(const SensorsAgent&) = delete;

  // Adds a listener on `listeningFd`, a bound and listening Unix stream socket that the
  // agent takes over. It admits peers through the admission check with the policy made
  // of the other arguments. Start-up only, before resumeListeners().
  void addListener(std::string_view serviceName,
                   std::span<const std::string_view> allowedIdentifiers, bool readsActivationLock,
                   int listeningFd);

  // Starts every listener accepting, in the order they were added.
  void resumeListeners();

  // Serves a connection that `listener` accepted and admitted: a fresh Answers with
  // that listener's Activation Lock flag (false for a listener the agent does not
  // know) behind a varlink session, greeted with a fresh nonce, whose chunks `senders`
  // vets (none when null). Returns false, and closes the connection, only when the
  // kernel gives no random bytes for the nonce.
  bool acceptConnection(const ServiceListener& listener, Socket socket,
                        std::shared_ptr<SenderGuard> senders = nullptr);

  // Activity accounting around every request that does work.
  void beginWork();
  void endWork();

  // Runs checkIdle once, one check interval from now, on the I/O executor.
  void scheduleIdleCheck();

  // Ends the process with status 0 when no request is working and more than the idle
  // limit has passed since the last start or end of work; otherwise schedules the next
  // check.
  void checkIdle();

  std::int64_t working() const;
  double lastActivity() const;

  sensors::SensorReader& reader() { return *reader_; }
  // Fresh snapshots as JSON (absent when a reading holds no value or cannot be
  // encoded), read by the sensor reader on the reader executor; requests that wait
  // behind a running read share the next one.
  SharedReads& readings() { return *readings_; }
  const AgentExecutors& executors() const { return executors_; }
  const std::optional<std::string>& releaseVersion() const { return settings_.releaseVersion; }
  ActivationLockSource* activationLock() const { return settings_.activationLock.get(); }

  struct ListenerEntry {
    std::shared_ptr<ServiceListener> listener;
    bool readsActivationLock = false;
  };
  const std::vector<ListenerEntry>& listeners() const { return listeners_; }

 private:
  AgentExecutors executors_;
  std::shared_ptr<sensors::SensorReader> reader_;
  std::shared_ptr<SharedReads> readings_;
  // Shared by the listeners, so that connections spread over the loops whichever
  // service they came to.
  std::shared_ptr<LoopRotation> connectionLoops_;
  AgentSettings settings_;

  mutable std::mutex lock_;
  double lastActivity_ = 0;
  std::int64_t working_ = 0;

  // Written only during start-up, before any listener accepts; read without the lock.
  std::vector<ListenerEntry> listeners_;
  asio::steady_timer idleTimer_;
};

}  // namespace vantorel::agent
