#pragma once

// What the window benchmarks share: their options, their folder and the machine's load.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace vantorel::bench {

// The value of "--name N" among the arguments, at least 1; `fallback` without one.
inline int countOption(int argc, char** argv, std::string_view name, int fallback) {
  for (int index = 1; index + 1 < argc; index += 2) {
    if (argv[index] == name) {
      return std::max(1, std::atoi(argv[index + 1]));
    }
  }
  return fallback;
}

// A folder of this run under the temporary folder, with a private runtime folder.
inline std::filesystem::path makeWorkFolder(std::string_view name) {
  const auto work =
      std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(work / "runtime");
  std::filesystem::permissions(work / "runtime", std::filesystem::perms::owner_all);
  return work;
}

inline std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  std::string five;
  std::string fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen + " (1, 5, 15 min) on " +
         std::to_string(std::thread::hardware_concurrency()) + " cores";
}

// User plus system time of a process so far, from /proc/<pid>/stat.
inline double cpuSeconds(pid_t pid) {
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

}  // namespace vantorel::bench
