// The agent's costs over a real socket, against the test build of the agent (the
// program's own code with a same-user admission, so that this unsigned process may
// call it) serving the intel-laptop fixture machine:
//   - ReadSensors round trips, 1 and 8 clients at once, with per-call latency
//     (median, p99) beside two floors: an empty round trip (Version) and a direct
//     readSnapshot in this process;
//   - the agent's resident memory while serving;
//   - the time from starting the agent process to its first answered call.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) {
    return;
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double fraction) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(
                                                  fraction * static_cast<double>(micros.size())))];
  };
  state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
}

template <typename Call>
void roundTrips(benchmark::State& state, Call call) {
  auto client = sharedAgent().connect();
  if (!client) {
    state.SkipWithError("the agent does not listen");
    return;
  }
  std::vector<double> micros;
  micros.reserve(100000);
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!call(*client)) {
      state.SkipWithError("a call failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  reportLatencies(state, micros);
}

void BM_ReadSensorsRoundTrip(benchmark::State& state) {
  roundTrips(state, [](client::SensorsClient& client) {
    const auto reply = client.readSensorsJSON();
    return reply && reply.value();
  });
}
BENCHMARK(BM_ReadSensorsRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

void BM_VersionRoundTrip(benchmark::State& state) {
  roundTrips(state, [](client::SensorsClient& client) { return client.version().ok(); });
}
BENCHMARK(BM_VersionRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

void BM_DirectReadSnapshot(benchmark::State& state) {
  ::setenv("VANTOREL_SENSORS_SYSFS_ROOT", fixtureMachine.c_str(), 1);
  sensors::SensorReader reader;
  std::vector<double> micros;
  micros.reserve(100000);
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(reader.readSnapshot(std::chrono::system_clock::now()));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  reportLatencies(state, micros);
}
BENCHMARK(BM_DirectReadSnapshot);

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
  reportLatencies(state, micros);
}
BENCHMARK(BM_DirectReadSnapshotPaced);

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

BENCHMARK_MAIN();
