// The agent's costs over a real socket, against the test build of the agent (the
// program's own code with a same-user admission, so that this unsigned process may
// call it) serving the intel-laptop fixture machine, each beside its floor in the
// same run:
//   - a plain Unix socket ping-pong of the same bytes with a child process (the floor),
//     and the same with the sender's credentials looked at and received with each
//     chunk, as the agent's sender binding does for its admitted client; then Version round trips
//     through the client library and as raw bytes, 1 and 8 clients, and the handler's own work
//     without a socket; `x_floor` and `x_cred_floor` are the medians against the two floors';
//   - a direct readSnapshot in this process on the same fixture tree (the floor), then
//     ReadSensors round trips, 1 and 8 clients; `x_direct` is the agent's calls per
//     second against the direct reads per second;
//   - the agent's resident memory while serving;
//   - the time from starting the agent process to its first answered call.
// Latencies are pooled over every client thread of a run (median and p99 of all
// calls). The machine's load is printed in the context and as `load1` beside each
// figure: the machine is shared, and figures taken under load are not comparable.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/linux/sender_credentials.hpp"
#include "agent/request_handler.hpp"
#include "agent/service_endpoints.hpp"
#include "client/sensors_client.hpp"
#include "sensors/sensor_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using Clock = std::chrono::steady_clock;

const fs::path fixtureMachine = fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop";

// An agent process with its own runtime folder, ended with the benchmark.
class AgentProcess {
 public:
  AgentProcess() {
    runtime_ = fs::temp_directory_path() /
               ("vantorel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(runtime_);
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime_.string(),
                                 "VANTOREL_SENSORS_SYSFS_ROOT=" + fixtureMachine.string()};
    std::vector<std::string> args{VANTOREL_AGENT_HARNESS, "--admit-same-user", "--idle-limit",
                                  "3600"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& entry : env) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    started_ = Clock::now();
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
  }
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;
  ~AgentProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
  }

  fs::path socket() const { return runtime_ / std::string(agent::widgetsServiceName); }
  Clock::time_point started() const { return started_; }
  pid_t pid() const { return pid_; }

  // Connects once the agent listens; absent when it never does.
  std::optional<client::SensorsClient> connect() const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      auto connected = client::SensorsClient::connectTo(socket());
      if (connected) {
        return std::move(connected).value();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
  }

 private:
  static inline int counter_ = 0;
  fs::path runtime_;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

AgentProcess& sharedAgent() {
  static AgentProcess agent;
  return agent;
}

// Kilobytes of a /proc/<pid>/status field such as "VmRSS".
double statusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::strtod(line.c_str() + field.size() + 1, nullptr);
    }
  }
  return 0;
}

// The 1-minute load average, or 0 when /proc/loadavg cannot be read.
double loadAverage() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  file >> load;
  return load;
}

std::string loadAverageText() {
  std::ifstream file("/proc/loadavg");
  std::string text;
  std::getline(file, text);
  return text;
}

// Per-call latencies of every thread of one run, pooled so that the percentiles and the
// rate are those of all calls. The last thread of a run to finish reports them.
class LatencyPool {
 public:
  struct Figures {
    double p50 = 0;
    double p99 = 0;
    double callsPerSecond = 0;
  };

  // Adds one thread's calls, timed from `start` to `end`; the run's figures for the last
  // thread to add its own, absent for the others.
  std::optional<Figures> add(const benchmark::State& state, const std::vector<double>& micros,
                             Clock::time_point start, Clock::time_point end) {
    const std::lock_guard guard(lock_);
    all_.insert(all_.end(), micros.begin(), micros.end());
    if (added_ == 0 || start < start_) {
      start_ = start;
    }
    end_ = std::max(end_, end);
    if (++added_ < state.threads()) {
      return std::nullopt;
    }
    Figures figures;
    if (!all_.empty()) {
      std::sort(all_.begin(), all_.end());
      const auto at = [&](double fraction) {
        return all_[std::min(all_.size() - 1, static_cast<std::size_t>(
                                                  fraction * static_cast<double>(all_.size())))];
      };
      figures.p50 = at(0.50);
      figures.p99 = at(0.99);
      const double seconds = std::chrono::duration<double>(end_ - start_).count();
      figures.callsPerSecond = seconds > 0 ? static_cast<double>(all_.size()) / seconds : 0;
    }
    all_.clear();
    added_ = 0;
    end_ = {};
    return figures;
  }

 private:
  std::mutex lock_;
  std::vector<double> all_;
  int added_ = 0;
  Clock::time_point start_;
  Clock::time_point end_;
};

// Floors measured earlier in the same run, by number of client threads.
constexpr std::size_t maxThreads = 8;
std::array<double, maxThreads + 1> pingPongMedian{};
double directReadsPerSecond = 0;

void report(benchmark::State& state, const LatencyPool::Figures& figures) {
  state.counters["p50_us"] = figures.p50;
  state.counters["p99_us"] = figures.p99;
  state.counters["calls_per_s"] = figures.callsPerSecond;
  state.counters["load1"] = loadAverage();
}

// Times `call` once per iteration on this thread and reports the run's pooled figures.
template <typename Call>
std::optional<LatencyPool::Figures> timeCalls(benchmark::State& state, LatencyPool& pool,
                                              Call call) {
  std::vector<double> micros;
  micros.reserve(200000);
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto begin = Clock::now();
    if (!call()) {
      state.SkipWithError("a call failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  const auto end = Clock::now();
  state.SetItemsProcessed(state.iterations());
  auto figures = pool.add(state, micros, start, end);
  if (figures) {
    report(state, *figures);
  }
  return figures;
}

// The bytes of a Version call and its reply, as the agent reads and writes them.
constexpr std::string_view versionCall = "{\"method\":\"com.dostrevel.vantorel.sensors.Version\"}";
constexpr std::string_view versionReply = "{\"parameters\":{\"version\":1}}";

// Reads the agent's greeting (it comes in one piece) and answers it with a oneway Hello
// carrying its nonce, as every client opens a connection.
bool answerGreeting(int fd, std::array<char, 4096>& buffer) {
  const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
  constexpr std::string_view start = "{\"parameters\":{\"nonce\":\"";
  const std::string_view greeting(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!greeting.starts_with(start) || greeting.size() < start.size() + 32) {
    return false;
  }
  std::string hello =
      "{\"method\":\"com.dostrevel.vantorel.sensors.Hello\",\"oneway\":true,"
      "\"parameters\":{\"nonce\":\"" +
      std::string(greeting.substr(start.size(), 32)) + "\"}}";
  hello += '\0';
  return ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size());
}

// Sends `message` with its NUL and reads up to the next NUL; false when the peer has gone.
bool exchange(int fd, std::string_view message, std::array<char, 4096>& buffer) {
  std::string framed(message);
  framed += '\0';
  if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(framed.size())) {
    return false;
  }
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      return false;
    }
    if (std::string_view(buffer.data(), static_cast<std::size_t>(n)).find('\0') !=
        std::string_view::npos) {
      return true;
    }
  }
}

// A child process that answers every NUL-terminated message on its end of a socket pair
// with the Version reply, until the other end closes: the plain ping-pong the agent's
// round trip is measured against. With `senderCredentials` it receives each chunk as
// the agent does from an admitted client: a peek at its sender's credentials, then the
// receive with them: the kernel's share of binding every message to its sender.
class EchoChild {
 public:
  explicit EchoChild(bool senderCredentials = false) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Other threads' children and pairs must not keep each other's ends open.
      const int keep = pair[1];
      ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
      ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
      std::array<char, 4096> buffer{};
      std::string reply(versionReply);
      reply += '\0';
      if (senderCredentials) {
        agent::linux_backend::askForSenderCredentials(keep);
      }
      for (;;) {
        ssize_t n = 0;
        if (senderCredentials) {
          agent::linux_backend::peekSender(keep);
          n = agent::linux_backend::receiveChunk(keep, buffer).bytes;
        } else {
          n = ::recv(keep, buffer.data(), buffer.size(), 0);
        }
        if (n < 0 && errno == EAGAIN) {
          pollfd entry{.fd = keep, .events = POLLIN, .revents = 0};
          ::poll(&entry, 1, -1);
          continue;
        }
        if (n <= 0) {
          ::_exit(0);
        }
        if (std::string_view(buffer.data(), static_cast<std::size_t>(n)).find('\0') !=
                std::string_view::npos &&
            ::send(keep, reply.data(), reply.size(), MSG_NOSIGNAL) <= 0) {
          ::_exit(0);
        }
      }
    }
    ::close(pair[1]);
    fd_ = pair[0];
  }
  EchoChild(const EchoChild&) = delete;
  EchoChild& operator=(const EchoChild&) = delete;
  ~EchoChild() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int fd() const { return pid_ > 0 ? fd_ : -1; }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
};

// Floors measured earlier in the same run, by number of client threads.
std::array<double, maxThreads + 1> pingPongWithCredentialsMedian{};

void pingPong(benchmark::State& state, LatencyPool& pool, bool senderCredentials,
              std::array<double, maxThreads + 1>& median) {
  EchoChild child(senderCredentials);
  if (child.fd() < 0) {
    state.SkipWithError("no echo child");
    return;
  }
  std::array<char, 4096> buffer{};
  const auto figures =
      timeCalls(state, pool, [&] { return exchange(child.fd(), versionCall, buffer); });
  if (figures) {
    median.at(static_cast<std::size_t>(state.threads())) = figures->p50;
  }
}

void BM_UnixSocketPingPong(benchmark::State& state) {
  static LatencyPool pool;
  pingPong(state, pool, false, pingPongMedian);
}
BENCHMARK(BM_UnixSocketPingPong)->Threads(1)->Threads(8)->UseRealTime();

// The same with the sender's credentials looked at and received with every chunk, as
// the agent does to bind each message to its sender.
void BM_UnixSocketPingPongWithCredentials(benchmark::State& state) {
  static LatencyPool pool;
  pingPong(state, pool, true, pingPongWithCredentialsMedian);
}
BENCHMARK(BM_UnixSocketPingPongWithCredentials)->Threads(1)->Threads(8)->UseRealTime();

// The median against both floors of the same number of clients.
void compareWithFloors(benchmark::State& state, const LatencyPool::Figures& figures) {
  const auto threads = static_cast<std::size_t>(state.threads());
  if (pingPongMedian.at(threads) > 0) {
    state.counters["x_floor"] = figures.p50 / pingPongMedian.at(threads);
  }
  if (pingPongWithCredentialsMedian.at(threads) > 0) {
    state.counters["x_cred_floor"] = figures.p50 / pingPongWithCredentialsMedian.at(threads);
  }
}

template <typename Call>
void roundTrips(benchmark::State& state, LatencyPool& pool, Call call) {
  auto client = sharedAgent().connect();
  if (!client) {
    state.SkipWithError("the agent does not listen");
    return;
  }
  const auto figures = timeCalls(state, pool, [&] { return call(*client); });
  if (figures) {
    compareWithFloors(state, *figures);
  }
}

void BM_VersionRoundTrip(benchmark::State& state) {
  static LatencyPool pool;
  roundTrips(state, pool, [](client::SensorsClient& client) { return client.version().ok(); });
}
BENCHMARK(BM_VersionRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// The same call as bare bytes on a plain socket: the agent's share alone, without the
// client library's JSON work, against exactly the ping-pong's exchange.
void BM_VersionRoundTripRaw(benchmark::State& state) {
  static LatencyPool pool;
  if (!sharedAgent().connect()) {
    state.SkipWithError("the agent does not listen");
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = sharedAgent().socket().string();
  std::copy(path.begin(), path.end(), std::begin(address.sun_path));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    state.SkipWithError("cannot connect");
    return;
  }
  std::array<char, 4096> buffer{};
  if (!answerGreeting(fd, buffer)) {
    ::close(fd);
    state.SkipWithError("the agent did not greet");
    return;
  }
  const auto figures = timeCalls(state, pool, [&] { return exchange(fd, versionCall, buffer); });
  ::close(fd);
  if (figures) {
    compareWithFloors(state, *figures);
  }
}
BENCHMARK(BM_VersionRoundTripRaw)->Threads(1)->Threads(8)->UseRealTime();

// The agent's own work for one Version call without any socket: parsing the call,
// answering it and encoding the reply.
void BM_VersionHandledInProcess(benchmark::State& state) {
  // Version touches no agent.
  agent::RequestHandler handler(std::make_shared<agent::Answers>(nullptr, false));
  std::size_t bytes = 0;
  for (auto _ : state) {
    handler.handle(versionCall,
                   [&](std::optional<std::string> reply) { bytes += reply ? reply->size() : 0; });
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_VersionHandledInProcess);

void BM_DirectReadSnapshot(benchmark::State& state) {
  static LatencyPool pool;
  ::setenv("VANTOREL_SENSORS_SYSFS_ROOT", fixtureMachine.c_str(), 1);
  sensors::SensorReader reader;
  const auto figures = timeCalls(state, pool, [&] {
    benchmark::DoNotOptimize(reader.readSnapshot(std::chrono::system_clock::now()));
    return true;
  });
  if (figures) {
    directReadsPerSecond = figures->callsPerSecond;
  }
}
BENCHMARK(BM_DirectReadSnapshot)->UseRealTime();

// The same read with the pause a round trip leaves between two reads: caches are no
// longer as warm as in a tight loop.
void BM_DirectReadSnapshotPaced(benchmark::State& state) {
  ::setenv("VANTOREL_SENSORS_SYSFS_ROOT", fixtureMachine.c_str(), 1);
  sensors::SensorReader reader;
  std::vector<double> micros;
  micros.reserve(100000);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    state.ResumeTiming();
    const auto start = Clock::now();
    benchmark::DoNotOptimize(reader.readSnapshot(std::chrono::system_clock::now()));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
  }
}
BENCHMARK(BM_DirectReadSnapshotPaced);

// Every client asks for a fresh snapshot in turn; requests that wait behind a read are
// answered together by the next one.
void BM_ReadSensorsRoundTrip(benchmark::State& state) {
  static LatencyPool pool;
  auto client = sharedAgent().connect();
  if (!client) {
    state.SkipWithError("the agent does not listen");
    return;
  }
  const auto figures = timeCalls(state, pool, [&] {
    const auto reply = client->readSensorsJSON();
    return reply && reply.value();
  });
  if (figures && directReadsPerSecond > 0) {
    state.counters["x_direct"] = figures->callsPerSecond / directReadsPerSecond;
  }
}
BENCHMARK(BM_ReadSensorsRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// Serves a burst of sensor reads, then reads the agent's memory figures.
void BM_AgentResidentMemory(benchmark::State& state) {
  auto client = sharedAgent().connect();
  if (!client) {
    state.SkipWithError("the agent does not listen");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(client->readSensorsJSON());
    }
  }
  state.counters["rss_kB"] = statusKilobytes(sharedAgent().pid(), "VmRSS");
  state.counters["peak_rss_kB"] = statusKilobytes(sharedAgent().pid(), "VmHWM");
  state.counters["threads"] = statusKilobytes(sharedAgent().pid(), "Threads");
}
BENCHMARK(BM_AgentResidentMemory)->Iterations(3);

void BM_StartToFirstAnswer(benchmark::State& state) {
  for (auto _ : state) {
    AgentProcess agent;
    auto client = agent.connect();
    if (!client || !client->version()) {
      state.SkipWithError("the agent did not answer");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - agent.started()).count());
  }
}
BENCHMARK(BM_StartToFirstAnswer)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::AddCustomContext("loadavg_at_start", loadAverageText());
  benchmark::RunSpecifiedBenchmarks();
  std::printf("loadavg at end: %s\n", loadAverageText().c_str());
  benchmark::Shutdown();
  return 0;
}
