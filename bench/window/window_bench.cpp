// Start-up, memory and idle CPU of the window, beside a minimal gtkmm window as the floor.
// Both run in an Xvfb of their own; the program reads the intel-laptop fixture tree.
//
//   window_bench [--runs N] [--seconds S]
//
// Prints, per program: the median time from starting the process to its window being on
// screen with its content drawn, with the start-up trace of that run (the marks both
// programs print with VANTOREL_STARTUP_TRACE=1, in ms since the process was started); the
// resident memory (VmRSS) after S seconds, and what each mapped file and the anonymous
// memory hold of it (Rss in /proc/<pid>/smaps), side by side; and the CPU time (user +
// system) spent over those S seconds of polling, also as a share of one core. The
// machine's load average is printed before and after.
//
// All programs share a session bus of the run's own, as on a desktop; with
// python3-dbusmock installed a stand-in for the user's service manager is on it, which the
// program asks about its agent at start (unregistered: the build tree registers nothing).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "child_process.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::bench::cpuSeconds;
using vantorel::bench::loadAverage;
using namespace std::chrono_literals;
using vantorel::gui_testing::ChildProcess;
using vantorel::gui_testing::EnvironmentChanges;
using vantorel::gui_testing::XDisplay;

struct Program {
  std::string name;
  fs::path path;
  std::vector<std::string> arguments;
};

// One mark of the start-up trace: ms since the process was started, and what happened.
struct Mark {
  double milliseconds = 0;
  std::string what;
};

struct StartRun {
  double milliseconds = 0;
  std::vector<Mark> marks;
  int width = 0;
  int height = 0;
};

// The "vantorel-startup <µs> <what>" lines of `text`, relative to `start` (both clocks are
// CLOCK_MONOTONIC).
std::vector<Mark> startupMarks(const std::string& text,
                               std::chrono::steady_clock::time_point start) {
  const double startMicroseconds = static_cast<double>(
      std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count());
  std::vector<Mark> marks;
  std::istringstream lines(text);
  std::string line;
  constexpr std::string_view prefix = "vantorel-startup ";
  while (std::getline(lines, line)) {
    if (!line.starts_with(prefix)) {
      continue;
    }
    std::istringstream fields(line.substr(prefix.size()));
    long long microseconds = 0;
    std::string what;
    if (fields >> microseconds && std::getline(fields >> std::ws, what)) {
      marks.push_back({(static_cast<double>(microseconds) - startMicroseconds) / 1000.0, what});
    }
  }
  return marks;
}

// The window is drawn once its middle is no longer the black of an unpainted X window.
std::optional<StartRun> firstDrawnWindow(const Program& program,
                                         const EnvironmentChanges& environment,
                                         const fs::path& logs) {
  XDisplay display;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> command{program.path.string()};
  command.insert(command.end(), program.arguments.begin(), program.arguments.end());
  ChildProcess child(command, environment, logs / program.name);
  const auto deadline = start + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto window : display.shownWindows(child.pid())) {
      const auto [width, height] = display.size(window);
      if (width < 10 || height < 10) {
        continue;
      }
      // One pixel, not the whole window: fetching and converting all of a large window
      // takes milliseconds, which would count against the larger windows.
      const auto middle = display.pixel(window, width / 2, height / 2);
      if (middle && *middle != 0) {
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        // The marks written just before the picture was taken may still be on their way.
        std::this_thread::sleep_for(200ms);
        return StartRun{elapsed.count(), startupMarks(child.standardError(), start),
                        static_cast<int>(width), static_cast<int>(height)};
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  std::cerr << program.name << " showed no window: " << child.standardError() << '\n';
  return std::nullopt;
}

// VmRSS of a process in KiB.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// The run with the median start time.
StartRun median(std::vector<StartRun> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const StartRun& a, const StartRun& b) { return a.milliseconds < b.milliseconds; });
  return runs.empty() ? StartRun{} : runs[runs.size() / 2];
}

// Rss in KiB per mapping of /proc/<pid>/smaps: files by their path, anonymous memory as
// "[anonymous]", the heap and stacks under their kernel names.
std::map<std::string, long> residentByMapping(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> resident;
  std::string line;
  std::string current;
  while (std::getline(smaps, line)) {
    if (line.starts_with("Rss:")) {
      resident[current] += std::stol(line.substr(4));
      continue;
    }
    // A mapping's header: "start-end perms offset dev inode [path]".
    std::istringstream fields(line);
    std::string range;
    std::string perms;
    std::string offset;
    std::string device;
    std::string inode;
    if (!(fields >> range >> perms >> offset >> device >> inode) ||
        range.find('-') == std::string::npos || line.find(':') == 0) {
      continue;
    }
    std::string path;
    std::getline(fields >> std::ws, path);
    current = path.empty() ? "[anonymous]" : path;
  }
  return resident;
}

void printResidentComparison(const std::vector<Program>& programs,
                             const std::vector<std::map<std::string, long>>& resident) {
  std::map<std::string, std::vector<long>> rows;
  for (std::size_t index = 0; index < resident.size(); ++index) {
    for (const auto& [mapping, kib] : resident[index]) {
      auto& row = rows[fs::path(mapping).filename().string().empty()
                           ? mapping
                           : fs::path(mapping).filename().string()];
      row.resize(resident.size(), 0);
      row[index] += kib;
    }
  }
  std::vector<std::pair<std::string, std::vector<long>>> sorted(rows.begin(), rows.end());
  // Largest difference first: what the program holds beyond the floor.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second[0] - a.second[1] > b.second[0] - b.second[1];
  });
  std::printf("\nresident memory by mapping (KiB, Rss from smaps), largest difference first\n");
  std::printf("%-44s %12s %12s %10s\n", "mapping", programs[0].name.c_str(),
              programs[1].name.c_str(), "difference");
  long shown = 0;
  long other = 0;
  long otherFloor = 0;
  for (const auto& [mapping, kib] : sorted) {
    if (shown < 25 && (kib[0] - kib[1] >= 64 || kib[1] - kib[0] >= 64)) {
      std::printf("%-44s %12ld %12ld %+10ld\n", mapping.c_str(), kib[0], kib[1], kib[0] - kib[1]);
      ++shown;
    } else {
      other += kib[0];
      otherFloor += kib[1];
    }
  }
  std::printf("%-44s %12ld %12ld %+10ld\n", "(everything else)", other, otherFloor,
              other - otherFloor);
}

// A dbus-daemon of the run's own, named in `environment`, and the fake user manager on
// it when it can be had.
struct SessionBus {
  SessionBus(const fs::path& logs, EnvironmentChanges& environment) {
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address"},
        EnvironmentChanges{}, logs / "session-bus");
    std::string address;
    for (int tries = 0; tries < 500 && address.empty(); ++tries) {
      const std::string printed = daemon->standardOutput();
      if (const auto end = printed.find('\n'); end != std::string::npos) {
        address = printed.substr(0, end);
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    if (address.empty()) {
      description = "none (dbus-daemon did not start)";
      environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
      return;
    }
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
      description = "own dbus-daemon, no user manager (python3-dbusmock is not installed)";
      return;
    }
    manager = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "-t",
                                 VANTOREL_FAKE_SYSTEMD_SCRIPT},
        environment, logs / "user-manager");
    ChildProcess wait({"gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.systemd1"},
                      environment, logs / "user-manager-wait");
    description = wait.waitForExit(35s) == 0
                      ? "own dbus-daemon with a stand-in user manager (dbusmock)"
                      : "own dbus-daemon, the stand-in user manager did not come up";
  }

  std::unique_ptr<ChildProcess> daemon;
  std::unique_ptr<ChildProcess> manager;
  std::string description;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = vantorel::bench::countOption(argc, argv, "--runs", 5);
  const int seconds = vantorel::bench::countOption(argc, argv, "--seconds", 60);

  const fs::path work = vantorel::bench::makeWorkFolder("vantorel-window-bench");
  vantorel::gui_testing::XSession session(work / "servers");
  if (session.unavailable()) {
    std::cerr << "window_bench: " << *session.unavailable() << '\n';
    return 1;
  }
  EnvironmentChanges environment{
      {"HOME", work.string()},
      {"XDG_CONFIG_HOME", (work / "config").string()},
      {"XDG_RUNTIME_DIR", (work / "runtime").string()},
      {"VANTOREL_SENSORS_SYSFS_ROOT",
       (fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop").string()},
      {"LANGUAGE", "en"},
      {"LC_ALL", "C.UTF-8"},
      {"VANTOREL_STARTUP_TRACE", "1"},
  };
  const SessionBus bus(work / "logs", environment);
  std::cout << "session bus: " << bus.description << '\n';
  // The third is the floor again with a window as large as the program's (its size is
  // taken from the program's own start), to tell the cost of filling more pixels with a
  // software renderer from the rest. The fourth sets up the toolkit and libadwaita as the
  // program does: the part of the start that libadwaita's stylesheet, style manager and
  // icon theme take. The fifth is that one again as large as the program's window.
  std::vector<Program> programs{
      {"vantorel-sensors", fs::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensors", {}},
      {"minimal gtkmm window", fs::path(VANTOREL_MINIMAL_WINDOW), {}},
      {"minimal, same size", fs::path(VANTOREL_MINIMAL_WINDOW), {}},
      {"minimal + libadwaita", fs::path(VANTOREL_MINIMAL_WINDOW), {"--adwaita"}},
      {"libadwaita, same size", fs::path(VANTOREL_MINIMAL_WINDOW), {"--adwaita"}},
  };

  const std::string loadBefore = loadAverage();
  // The programs take turns, run after run, so that a change in the machine's load falls
  // on all of them alike.
  std::vector<std::vector<StartRun>> starts(programs.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t index = 0; index < programs.size(); ++index) {
      if (auto started = firstDrawnWindow(programs[index], environment, work / "logs")) {
        starts[index].push_back(std::move(*started));
      }
      if (index == 0 && run == 0 && !starts[0].empty()) {
        const std::string width = std::to_string(starts[0].front().width);
        const std::string height = std::to_string(starts[0].front().height);
        programs[2].arguments = {width, height};
        programs[4].arguments = {"--adwaita", width, height};
      }
    }
  }
  std::vector<StartRun> startMedians;
  startMedians.reserve(programs.size());
  for (auto& programStarts : starts) {
    startMedians.push_back(median(std::move(programStarts)));
  }

  // The programs side by side for the long run; each is measured on its own.
  std::vector<std::unique_ptr<ChildProcess>> running;
  running.reserve(programs.size());
  for (const auto& program : programs) {
    std::vector<std::string> command{program.path.string()};
    command.insert(command.end(), program.arguments.begin(), program.arguments.end());
    running.push_back(std::make_unique<ChildProcess>(command, environment,
                                                     work / "logs" / (program.name + "-long")));
  }
  std::this_thread::sleep_for(2s);
  std::vector<double> cpuAtStart;
  cpuAtStart.reserve(running.size());
  for (const auto& child : running) {
    cpuAtStart.push_back(cpuSeconds(child->pid()));
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));

  std::vector<std::map<std::string, long>> resident;
  resident.reserve(running.size());
  for (const auto& child : running) {
    resident.push_back(residentByMapping(child->pid()));
  }

  std::printf("load before: %s\n\n", loadBefore.c_str());
  std::printf("%-22s %14s %16s %16s %12s\n", "program", "first drawn", "RSS after run",
              "CPU over run", "of one core");
  for (std::size_t index = 0; index < programs.size(); ++index) {
    const double cpu = cpuSeconds(running[index]->pid()) - cpuAtStart[index];
    std::printf("%-22s %11.1f ms %12ld KiB %13.1f ms %11.3f %%\n", programs[index].name.c_str(),
                startMedians[index].milliseconds, residentKiB(running[index]->pid()), cpu * 1000.0,
                100.0 * cpu / seconds);
  }
  std::printf("(median of %d starts; RSS and CPU over %d s after a 2 s settle)\n", runs, seconds);
  const auto ratio = [](double ours, double floor) { return floor > 0 ? ours / floor : 0.0; };
  std::printf("first drawn: ours / floor = %.2fx, ours / same-size floor = %.2fx (%dx%d px)\n",
              ratio(startMedians[0].milliseconds, startMedians[1].milliseconds),
              ratio(startMedians[0].milliseconds, startMedians[2].milliseconds),
              startMedians[0].width, startMedians[0].height);
  std::printf("first drawn: ours / floor with libadwaita = %.2fx, that floor / floor = %.2fx\n",
              ratio(startMedians[0].milliseconds, startMedians[3].milliseconds),
              ratio(startMedians[3].milliseconds, startMedians[1].milliseconds));
  std::printf("first drawn: ours / same-size floor with libadwaita = %.2fx\n",
              ratio(startMedians[0].milliseconds, startMedians[4].milliseconds));
  std::printf("resident: ours / floor = %.2fx\n",
              ratio(static_cast<double>(residentKiB(running[0]->pid())),
                    static_cast<double>(residentKiB(running[1]->pid()))));

  for (std::size_t index = 0; index < programs.size(); ++index) {
    std::printf("\nstart-up trace of %s's median start (ms since the process was started)\n",
                programs[index].name.c_str());
    double previous = 0;
    for (const Mark& mark : startMedians[index].marks) {
      std::printf("%9.1f  %+8.1f  %s\n", mark.milliseconds, mark.milliseconds - previous,
                  mark.what.c_str());
      previous = mark.milliseconds;
    }
    std::printf("%9.1f  %+8.1f  %s\n", startMedians[index].milliseconds,
                startMedians[index].milliseconds - previous, "window seen drawn by the benchmark");
  }
  printResidentComparison(programs, resident);
  std::printf("\nload after: %s\n", loadAverage().c_str());
  running.clear();
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
