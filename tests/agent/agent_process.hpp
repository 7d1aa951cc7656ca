#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::agent::testing {

// A program started by a test with exactly the environment given, optionally with
// listening sockets passed the way systemd passes them (descriptors 3, 4, ... with
// LISTEN_FDS, LISTEN_PID and LISTEN_FDNAMES). Killed when the test lets go of it.
class AgentProcess {
 public:
  struct Options {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::vector<int> passedSockets;
    std::string passedNames;
    // A process group of its own, ended as a whole: for a shell whose commands must not
    // outlive it. Never for the agent, whose own handling of its children is under test.
    bool ownProcessGroup = false;
  };

  explicit AgentProcess(Options options);
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;
  ~AgentProcess();

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once the process has ended normally within `timeout`; absent when
  // it is still running or was ended by a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // When it ended (monotonic), once waitForExit has seen it end.
  std::chrono::steady_clock::time_point endedAt() const { return endedAt_; }
  std::string standardError();
  void kill();

 private:
  pid_t pid_ = -1;
  int stderrFd_ = -1;
  std::string stderr_;
  std::optional<int> status_;
  bool reaped_ = false;
  bool group_ = false;
  std::chrono::steady_clock::time_point endedAt_{};
};

// The environment every agent started by a test gets: a private runtime folder and a
// fixture machine (or none).
std::map<std::string, std::string> agentEnvironment(
    const std::filesystem::path& runtimeDir, const std::optional<std::filesystem::path>& sysfsRoot);

std::filesystem::path agentProgram();    // the real vantorel-sensors
std::filesystem::path harnessProgram();  // the test build of the agent
std::filesystem::path ctlProgram();      // vantorel-sensorsctl

// Whether the process is gone, or a zombie waiting to be reaped by whoever adopted it.
bool processGone(pid_t pid);

// A value of /proc/<pid>/status in kB (VmHWM, VmRSS); -1 when it cannot be read.
long statusKilobytes(pid_t pid, const std::string& key);

// Waits until `path` accepts connections, as long as a sanitizer build of the agent may
// take to start on a loaded machine.
bool waitForSocket(const std::filesystem::path& path,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs a program to its end; its exit status and standard output.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};
Ran runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment);

}  // namespace vantorel::agent::testing
