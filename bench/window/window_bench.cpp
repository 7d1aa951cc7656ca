// Start-up, memory and idle CPU of the window, beside a minimal gtkmm window as the floor.
// Both run in an Xvfb of their own; the program reads the intel-laptop fixture tree.
//
//   window_bench [--runs N] [--seconds S]
//
// Prints, per program: the median time from starting the process to its window being on
// screen with its content drawn; the resident memory (VmRSS) after S seconds; and the CPU
// time (user + system) spent over those S seconds of polling, also as a share of one core.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantorel::gui_testing::ChildProcess;
using vantorel::gui_testing::EnvironmentChanges;
using vantorel::gui_testing::XDisplay;

struct Program {
  std::string name;
  fs::path path;
};

// The window is drawn once its middle is no longer the black of an unpainted X window.
std::optional<double> millisecondsToFirstDrawnWindow(const Program& program,
                                                     const EnvironmentChanges& environment,
                                                     const fs::path& logs) {
  XDisplay display;
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child({program.path.string()}, environment, logs / program.name);
  const auto deadline = start + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto window : display.shownWindows(child.pid())) {
      const auto [width, height] = display.size(window);
      if (width < 10 || height < 10) {
        continue;
      }
      const auto image = display.capture(window);
      if (image.width > 0 && image.at(image.width / 2, image.height / 2) != 0) {
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        return elapsed.count();
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  std::cerr << program.name << " showed no window: " << child.standardError() << '\n';
  return std::nullopt;
}

// User plus system time of a process so far, from /proc/<pid>/stat.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) {
      user = std::stoull(field);
    } else if (index == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int seconds = 60;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string option = argv[index];
    if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[index + 1]));
    } else if (option == "--seconds") {
      seconds = std::max(1, std::atoi(argv[index + 1]));
    }
  }

  const fs::path work =
      fs::temp_directory_path() / ("vantorel-window-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "runtime");
  fs::permissions(work / "runtime", fs::perms::owner_all);
  vantorel::gui_testing::XSession session(work / "servers");
  if (session.unavailable()) {
    std::cerr << "window_bench: " << *session.unavailable() << '\n';
    return 1;
  }
  const EnvironmentChanges environment{
      {"HOME", work.string()},
      {"XDG_CONFIG_HOME", (work / "config").string()},
      {"XDG_RUNTIME_DIR", (work / "runtime").string()},
      {"VANTOREL_SENSORS_SYSFS_ROOT",
       (fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop").string()},
      {"LANGUAGE", "en"},
      {"LC_ALL", "C.UTF-8"},
  };
  const std::vector<Program> programs{
      {"vantorel-sensors", fs::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensors"},
      {"minimal gtkmm window", fs::path(VANTOREL_MINIMAL_WINDOW)},
  };

  std::vector<double> startMedians;
  startMedians.reserve(programs.size());
  for (const auto& program : programs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      if (const auto ms = millisecondsToFirstDrawnWindow(program, environment, work / "logs")) {
        times.push_back(*ms);
      }
    }
    startMedians.push_back(median(times));
  }

  // Both programs side by side for the long run; each is measured on its own.
  std::vector<std::unique_ptr<ChildProcess>> running;
  running.reserve(programs.size());
  for (const auto& program : programs) {
    running.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{program.path.string()}, environment,
                                       work / "logs" / (program.name + "-long")));
  }
  std::this_thread::sleep_for(2s);
  std::vector<double> cpuAtStart;
  cpuAtStart.reserve(running.size());
  for (const auto& child : running) {
    cpuAtStart.push_back(cpuSeconds(child->pid()));
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));

  std::printf("%-22s %14s %16s %16s %12s\n", "program", "first drawn", "RSS after run",
              "CPU over run", "of one core");
  for (std::size_t index = 0; index < programs.size(); ++index) {
    const double cpu = cpuSeconds(running[index]->pid()) - cpuAtStart[index];
    std::printf("%-22s %11.1f ms %12ld KiB %13.1f ms %11.3f %%\n", programs[index].name.c_str(),
                startMedians[index], residentKiB(running[index]->pid()), cpu * 1000.0,
                100.0 * cpu / seconds);
  }
  std::printf("(median of %d starts; RSS and CPU over %d s after a 2 s settle)\n", runs, seconds);
  running.clear();
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
