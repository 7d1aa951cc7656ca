#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::gui_testing {

// Environment changes for a child: a value sets the variable, an absent value removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// A program the test started. Its standard output and error go to files so that a
// failing test can show them. Destroying it kills the program if it still runs.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] is looked up on PATH) with this process's environment plus
  // `changes`; `extraFd`, when given, is passed on as the child's descriptor 3.
  ChildProcess(const std::vector<std::string>& argv, const EnvironmentChanges& changes,
               const std::filesystem::path& logPrefix, int extraFd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // The exit status once the program ended within `timeout`; absent if it still runs.
  // A program ended by a signal reports 128 + the signal number, as a shell would.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  // Sends SIGTERM, then SIGKILL if the program has not ended after a second.
  void stop();

  std::string standardOutput() const;
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path stdoutPath_;
  std::filesystem::path stderrPath_;
};

// Reads all of a text file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace vantorel::gui_testing
