#pragma once

#include <sys/types.h>

#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/event_loops.hpp"
#include "agent/sensors_agent.hpp"
#include "sensors/sensor_reader.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::agent::testing {

using namespace std::chrono_literals;

// Temperature services served from memory, each listing after an optional delay.
class ScriptedSource final : public sensors::TemperatureSampleSource {
 public:
  explicit ScriptedSource(std::vector<sensors::TemperatureService> services,
                          std::chrono::milliseconds delay = {})
      : services_(std::move(services)), delay_(delay) {}

  std::optional<std::vector<sensors::TemperatureService>> copyServices() override;

 private:
  std::vector<sensors::TemperatureService> services_;
  std::chrono::milliseconds delay_;
};

// Chip temperatures ("tdie chip") whose listings wait until the test opens the gate;
// listing N reads 40 + N degrees, so that replies tell reads apart.
class GatedSource final : public sensors::TemperatureSampleSource {
 public:
  std::optional<std::vector<sensors::TemperatureService>> copyServices() override;
  // Waits until `count` listings have started; false after 10 s.
  bool listed(int count);
  int listings();
  // Lets every listing, waiting or to come, through.
  void open();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int listings_ = 0;
  bool open_ = false;
};

// A reader with only an HID source: `source`.
std::unique_ptr<sensors::SensorReader> readerOver(
    std::unique_ptr<sensors::TemperatureSampleSource> source);

// A reader with only an HID source over `services` (read after `delay`), or with no
// source at all when `services` is absent.
std::unique_ptr<sensors::SensorReader> readerWith(
    std::optional<std::vector<sensors::TemperatureService>> services,
    std::chrono::milliseconds delay = {});

// A reader whose snapshots hold a chip temperature.
std::unique_ptr<sensors::SensorReader> chipReader(std::chrono::milliseconds delay = {});

// A clock the test moves by hand.
class ManualClock {
 public:
  double operator()() const { return now_.load(); }
  void set(double seconds) { now_.store(seconds); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{1000.0};
};

// A folder of its own under the temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An agent with the threads the program gives it (two single-threaded loops serving
// the connections, the first also the listeners; a reader thread; a small pool for
// blocking look-ups), listening on sockets in a temporary runtime folder. Exits are
// recorded instead of ending the test.
class AgentRig {
 public:
  explicit AgentRig(std::unique_ptr<sensors::SensorReader> reader, AgentSettings settings = {});
  AgentRig(const AgentRig&) = delete;
  AgentRig& operator=(const AgentRig&) = delete;
  ~AgentRig();

  // Binds the two service sockets, adds both listeners like the program and resumes
  // them. Returns false (with a test failure) when the sockets cannot be bound.
  bool listen();

  std::filesystem::path socketPath(std::string_view serviceName) const;
  std::filesystem::path appSocket() const;
  std::filesystem::path widgetsSocket() const;

  SensorsAgent& agent() { return *agent_; }
  std::shared_ptr<SensorsAgent> agentPointer() { return agent_; }

  // Statuses passed to the exit hook so far.
  std::vector<int> exits() const;
  bool waitForExit(std::chrono::milliseconds timeout);

 private:
  TempDir runtime_;
  EventLoops loops_{2};
  asio::thread_pool readerThread_{1};
  asio::thread_pool blockingThreads_{2};
  std::shared_ptr<SensorsAgent> agent_;
  mutable std::mutex exitMutex_;
  std::condition_variable exitSignal_;
  std::vector<int> exits_;
};

// A varlink peer on a raw Unix socket, for sending exactly the bytes a test wants. It
// answers the agent's greeting with Hello before it first sends or reads (a message
// that is no greeting, such as a refusal, is left for reply()), unless told to leave
// the handshake to the test.
class RawPeer {
 public:
  enum class Greeting { answer, leave };
  explicit RawPeer(const std::filesystem::path& socketPath, Greeting greeting = Greeting::answer);
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer();

  bool connected() const { return fd_ >= 0; }
  void send(std::string_view bytes);
  // `json` followed by its NUL terminator.
  void call(std::string_view json);
  // The next message, or absent on end of input or after `timeout`.
  std::optional<std::string> reply(std::chrono::milliseconds timeout = 10s);
  // Every message until the agent closes, or absent when it has not closed in time.
  std::optional<std::vector<std::string>> repliesUntilClosed(
      std::chrono::milliseconds timeout = 10s);
  void shutdownWrite();
  void close();
  int fd() const { return fd_; }
  // The greeting's nonce, once it has been answered.
  const std::string& nonce() const { return nonce_; }

 private:
  void answerGreeting();
  void sendBytes(std::string_view bytes);
  std::optional<std::string> nextMessage(std::chrono::milliseconds timeout);

  int fd_ = -1;
  std::string pending_;
  bool greetingPending_ = false;
  std::string nonce_;
};

// The Hello call that answers a greeting with `nonce`, oneway.
std::string helloCall(std::string_view nonce);
// The nonce of a greeting; absent when `message` is none.
std::optional<std::string> greetingNonce(std::string_view message);

// The number of open descriptors of a process (this one by default).
std::size_t openDescriptorCount(pid_t pid = 0);

// The Unix sockets of this process bound below `folder`: an agent's listening sockets
// there and the connections it accepted from them, but none of the clients' ends nor
// any other descriptor the process happens to hold.
std::size_t socketsBoundUnder(const std::filesystem::path& folder);

// Why other users cannot reach the programs and libraries of this build (a folder above
// it that others may not enter, as a checkout in root's 0700 home); absent when they
// can. Tests that run the build's programs as an unprivileged user skip with it.
std::optional<std::string> buildClosedToOthers();

// Polls `condition` until it holds or `timeout` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// A varlink call of the sensors interface, e.g. call("Version").
std::string sensorsCall(std::string_view method);

}  // namespace vantorel::agent::testing
