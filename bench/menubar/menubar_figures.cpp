// Figures of the panel indicator: its resident memory and CPU while it polls the agent,
// and the CPU one reading costs through the agent beside starting a command per reading.
//
//   menubar_figures [--seconds S] [--reads N] [--floor PROGRAM]
//
// With --floor, a second indicator (another build, e.g. main's) polls beside it on the
// same bus and agent over the same seconds, so the two sets of figures share the load.
// Runs everything on a private session bus with the tests' stand-in panel, the test build
// of the agent (which admits this unsigned process) over a fixture machine, and the
// indicator from the build tree. Prints one figure a line.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "client/sensors_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantorel::agent::testing::AgentProcess;

// Seconds of CPU a process has used (user and system), from /proc/<pid>/stat.
double cpuSeconds(pid_t pid) {
  // A process that has gone leaves this stream unopened, so the text stays empty, no parenthesis
  // is found and the result is 0.0 rather than an error.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the command name in parentheses, which may itself hold spaces or
  // parentheses, so splitting starts after the last one. Skipping ") " makes the first word read
  // field 3, which is why the index below starts there.
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return 0.0;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0.0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) {  // utime, stime
      ticks += std::stod(field);
    }
    if (index == 15) {
      break;
    }
  }
  // The kernel counts in clock ticks, so the figure moves in steps: at 100 ticks a second, 250
  // ticks give 2.5 s and nothing finer than 0.01 s shows.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A field of /proc/<pid>/status or smaps_rollup, in kB.
long memoryKilobytes(pid_t pid, const char* file, std::string_view field) {
  // The result is -1 when the file cannot be opened or no line starts with the field, so a missing
  // figure differs from a real zero.
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) {
      // The field name must include its colon, since the number is parsed right after it. strtol
      // skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120.
      return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
  }
  return -1;
}

// The kernel adds a child to this total only once it has ended and been waited for. The waitpid in
// runQuietly is therefore what makes a command's cost visible here, while children that are still
// running add nothing.
double childrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // The two microsecond parts may add up to more than a second, which the division carries over:
  // 700000 and 600000 give 1.3 s.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Covers all threads of this process but none of its children, so it can be added to the agent's
// or a command's CPU without counting anything twice.
double selfCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The condition is tested before the deadline on every pass, so it gets at least one try even with
// a zero timeout, and one more after the last sleep.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Runs `program` with `arguments` to its end, output thrown away.
void runQuietly(const std::string& program, const std::vector<std::string>& arguments,
                char** environment) {
  // The array only borrows the strings of the caller, which stay alive until the child has been
  // waited for. The casts are needed because posix_spawn takes pointers to non-const char, though
  // it does not change the text.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected; standard error stays that of this process.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // No PATH search takes place, so the program must be given as a path. Waiting for each child
  // keeps the runs strictly one after the other and hands its CPU time to childrenCpuSeconds.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

// Voluntary context switches of all of a process's threads: its wakeups.
long wakeups(pid_t pid) {
  long total = 0;
  std::error_code error;
  // With the error code, a process that has gone yields an empty listing and a total of 0 instead
  // of an exception.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      // Matching from the start of the line keeps out the "nonvoluntary_ctxt_switches:" line,
      // which contains the same words.
      if (line.starts_with("voluntary_ctxt_switches:")) {
        total += std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
      }
    }
  }
  return total;
}

long threads(pid_t pid) {
  long count = 0;
  std::error_code error;
  for ([[maybe_unused]] const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ++count;
  }
  return count;
}

int main(int argc, char** argv) {
  int seconds = 120;
  int reads = 2000;
  std::string floorProgram;
  // Options are read as name and value pairs: an unknown name is skipped together with its value,
  // and a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--seconds") {
      seconds = std::atoi(argv[i + 1]);
    } else if (name == "--reads") {
      reads = std::atoi(argv[i + 1]);
    } else if (name == "--floor") {
      floorProgram = argv[i + 1];
    }
  }

  // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
  // string literal.
  char folderPattern[] = "/tmp/vantorel-menubar-figures-XXXXXX";
  const fs::path folder = ::mkdtemp(folderPattern);
  const fs::path runtime = folder / "runtime";
  fs::create_directories(runtime);
  const std::string busAddress = "unix:path=" + (folder / "bus").string();
  const fs::path machine = fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop";

  // With --nofork the daemon stays the very process started here, so killing it at the end does
  // stop the bus.
  AgentProcess bus(
      {.program = "/usr/bin/dbus-daemon",
       .arguments = {"--session", "--nofork", "--nopidfile", "--address=" + busAddress},
       .environment = {{"PATH", "/usr/bin:/bin"}},
       .passedSockets = {},
       .passedNames = {}});
  // The socket file appearing is the sign that the bus is up; the panel and the indicator, started
  // later, need it.
  if (!waitFor([&] { return fs::exists(folder / "bus"); }, 10s)) {
    std::fprintf(stderr, "menubar_figures: the session bus did not start\n");
    return 1;
  }
  AgentProcess panel(
      {.program = "/usr/bin/python3",
       .arguments = {VANTOREL_FAKE_WATCHER_SCRIPT},
       .environment = {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", busAddress}},
       .passedSockets = {},
       .passedNames = {}});
  auto agentEnvironment = vantorel::agent::testing::agentEnvironment(runtime, machine);
  AgentProcess agent({.program = VANTOREL_AGENT_HARNESS,
                      .arguments = {"--idle-limit", "100000", "--admit-same-user"},
                      .environment = agentEnvironment,
                      .passedSockets = {},
                      .passedNames = {}});
  const fs::path widgets = runtime / std::string(vantorel::agent::widgetsServiceName);
  if (!vantorel::agent::testing::waitForSocket(widgets)) {
    std::fprintf(stderr, "menubar_figures: the agent did not start: %s\n",
                 agent.standardError().c_str());
    return 1;
  }

  // Works on a copy, because the ctl runs at the end still need the agent's environment with the
  // fixture root in it.
  auto indicatorEnvironment = agentEnvironment;
  indicatorEnvironment.erase("VANTOREL_SENSORS_SYSFS_ROOT");
  indicatorEnvironment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
  // Settings, state and home all lie in the temporary folder, so the user's own files neither
  // influence the figures nor get changed.
  indicatorEnvironment["XDG_CONFIG_HOME"] = (folder / "config").string();
  indicatorEnvironment["HOME"] = folder.string();
  indicatorEnvironment["LANG"] = "en_US.UTF-8";
  indicatorEnvironment["XDG_STATE_HOME"] = (folder / "state").string();
  AgentProcess indicator({.program = VANTOREL_MENUBAR_PROGRAM,
                          .arguments = {},
                          .environment = indicatorEnvironment,
                          .passedSockets = {},
                          .passedNames = {}});
  std::unique_ptr<AgentProcess> floor;
  if (!floorProgram.empty()) {
    auto floorEnvironment = indicatorEnvironment;
    // Separate config and state folders keep the two indicators from sharing files.
    floorEnvironment["XDG_CONFIG_HOME"] = (folder / "floor-config").string();
    floorEnvironment["XDG_STATE_HOME"] = (folder / "floor-state").string();
    floor = std::make_unique<AgentProcess>(AgentProcess::Options{.program = floorProgram,
                                                                 .arguments = {},
                                                                 .environment = floorEnvironment,
                                                                 .passedSockets = {},
                                                                 .passedNames = {}});
  }

  // Settled: registered with the panel and a few polls done.
  std::this_thread::sleep_for(12s);
  if (!indicator.running()) {
    std::fprintf(stderr, "menubar_figures: the indicator ended: %s\n",
                 indicator.standardError().c_str());
    return 1;
  }
  // RSS counts shared library pages in full, while PSS charges each process its share of them, so
  // PSS is normally the lower figure.
  std::printf("indicator resident memory: %ld kB RSS, %ld kB PSS\n",
              memoryKilobytes(indicator.pid(), "status", "VmRSS:"),
              memoryKilobytes(indicator.pid(), "smaps_rollup", "Pss:"));

  // These counters run from the start of each process, so they are read after the settling time
  // and subtracted later, which leaves start-up out of the figures.
  const double indicatorBefore = cpuSeconds(indicator.pid());
  const long wakeupsBefore = wakeups(indicator.pid());
  const double floorBefore = floor ? cpuSeconds(floor->pid()) : 0.0;
  const long floorWakeupsBefore = floor ? wakeups(floor->pid()) : 0;
  const double agentBefore = cpuSeconds(agent.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The sleep may last longer than asked, so the rates use the time that really passed.
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double indicatorCpu = cpuSeconds(indicator.pid()) - indicatorBefore;
  // Polls are not observed but reckoned at one every 5 s: 120 s make 24 polls, so 48 wakeups print
  // as 24.0 a minute and 2.00 per poll.
  const double polls = wall / 5.0;
  const auto printWakeups = [&](const char* who, pid_t pid, long count, double cpu) {
    std::printf(
        "%s wakeups over %.0f s: %ld voluntary context switches over %ld threads, "
        "%.1f a minute, %.2f per poll; CPU %.3f s\n",
        who, wall, count, threads(pid), 60.0 * static_cast<double>(count) / wall,
        static_cast<double>(count) / polls, cpu);
  };
  printWakeups("indicator", indicator.pid(), wakeups(indicator.pid()) - wakeupsBefore,
               indicatorCpu);
  if (floor) {
    printWakeups("floor indicator", floor->pid(), wakeups(floor->pid()) - floorWakeupsBefore,
                 cpuSeconds(floor->pid()) - floorBefore);
  }
  // With a floor indicator running, this includes the agent's work for both indicators.
  const double agentCpu = cpuSeconds(agent.pid()) - agentBefore;
  std::printf("indicator CPU over %.0f s of polling: %.3f s, %.4f %% of a core\n", wall,
              indicatorCpu, 100.0 * indicatorCpu / wall);
  std::printf("agent CPU over the same time: %.3f s, %.4f %% of a core\n", agentCpu,
              100.0 * agentCpu / wall);
  std::printf("indicator resident memory after polling: %ld kB RSS\n",
              memoryKilobytes(indicator.pid(), "status", "VmRSS:"));

  // One reading through the agent on a kept connection: the client's CPU and the agent's.
  auto connected = vantorel::client::SensorsClient::connectTo(widgets);
  if (!connected) {
    std::fprintf(stderr, "menubar_figures: cannot connect: %s\n", connected.error().c_str());
    return 1;
  }
  auto client = std::move(connected).value();
  // The baselines are taken once the connection stands, so the cost of connecting is not spread
  // over the reads.
  const double selfBefore = selfCpuSeconds();
  const double servedBefore = cpuSeconds(agent.pid());
  for (int i = 0; i < reads; ++i) {
    (void)client.readSensors();
  }
  const double clientPerRead = (selfCpuSeconds() - selfBefore) / reads;
  // The agent's time comes in clock ticks, so many reads are needed for a fine figure: at 100
  // ticks a second and 2000 reads, one tick is 5 us per read.
  const double agentPerRead = (cpuSeconds(agent.pid()) - servedBefore) / reads;
  std::printf("one reading through the agent: %.1f us CPU (client %.1f us, agent %.1f us)\n",
              1e6 * (clientPerRead + agentPerRead), 1e6 * clientPerRead, 1e6 * agentPerRead);

  // One reading by starting a command: the project's own ctl snapshot, per reading.
  std::vector<std::string> environmentText;
  environmentText.reserve(agentEnvironment.size());
  for (const auto& [name, value] : agentEnvironment) {
    environmentText.push_back(name);
    environmentText.back() += '=';
    environmentText.back() += value;
  }
  // The pointers are taken only after all the strings are in place, because a growing vector could
  // move them and leave pointers dangling.
  std::vector<char*> environment;
  environment.reserve(environmentText.size() + 1);
  for (auto& entry : environmentText) {
    environment.push_back(entry.data());
  }
  environment.push_back(nullptr);
  // Starting a process costs far more than a read on an open connection, so fewer runs are made,
  // but at least 20: 2000 reads give 100 runs, 200 reads give 20.
  const int spawns = std::max(reads / 20, 20);
  const double childrenBefore = childrenCpuSeconds();
  // Starting and awaiting a child also costs this process CPU, which is measured apart and added
  // to the command's own.
  const double spawnerBefore = selfCpuSeconds();
  for (int i = 0; i < spawns; ++i) {
    runQuietly(VANTOREL_CTL_PROGRAM, {"snapshot"}, environment.data());
  }
  const double childPerRead = (childrenCpuSeconds() - childrenBefore) / spawns;
  const double spawnerPerRead = (selfCpuSeconds() - spawnerBefore) / spawns;
  std::printf(
      "one reading by starting vantorel-sensorsctl snapshot: %.1f us CPU (command %.1f us, "
      "starting it %.1f us)\n",
      1e6 * (childPerRead + spawnerPerRead), 1e6 * childPerRead, 1e6 * spawnerPerRead);

  std::error_code ignored;
  // The indicator goes before the agent and the bus it talks to, and the bus goes last.
  indicator.kill();
  agent.kill();
  panel.kill();
  bus.kill();
  // The error code keeps a failed clean-up from throwing, so it cannot spoil a run whose figures
  // are already printed.
  fs::remove_all(folder, ignored);
  return 0;
}
