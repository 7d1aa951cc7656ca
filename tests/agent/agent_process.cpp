/*
 * Starts programs for the agent tests with an exact argument list and environment, and watches
 * them until they end. AgentProcess holds a long-running child: its constructor forks,
 * waitForExit() polls for the end while collecting standard error, and the destructor kills what
 * still runs. pid_ and reaped_ together decide whether the child may still be waited for or
 * signalled. runProgram() is the blocking counterpart for a short command. The remaining helpers
 * build environments and paths, read /proc and probe for a listening socket.
 */
#include "agent_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "proc_file.hpp"

namespace vantorel::agent::testing {
namespace {

using namespace std::chrono_literals;

// Builds the null-terminated array execve() expects. The pointers lead into `texts`, so it must
// outlive the result and not grow or change afterwards.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

// Decimal digits of `value` into `buffer`; usable between fork and exec.
void formatNumber(char* buffer, long value) {
  char digits[24];
  int count = 0;
  // Digits come out lowest first and are reversed below: 407 is collected as 7, 0, 4 and written
  // as "407". The do-while gives zero its one digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = 0; i < count; ++i) {
    buffer[i] = digits[count - 1 - i];
  }
  buffer[count] = '\0';
}

// Reads until end of file or a read error. On a non-blocking descriptor an empty pipe counts as an
// error, so the call returns what is there; on a blocking one it waits until the write ends are
// closed.
std::string drain(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) {
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

AgentProcess::AgentProcess(Options options) {
  std::vector<std::string> argv{options.program.string()};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> envp;
  envp.reserve(options.environment.size() + 3);
  for (const auto& [name, value] : options.environment) {
    envp.push_back(name + '=' + value);
  }
  const bool activated = !options.passedSockets.empty();
  if (activated) {
    envp.push_back("LISTEN_FDS=" + std::to_string(options.passedSockets.size()));
    envp.push_back("LISTEN_FDNAMES=" + options.passedNames);
    // Filled in by the child with its own pid.
    envp.emplace_back("LISTEN_PID=" + std::string(24, '\0'));
  }
  auto argvPointers = pointers(argv);
  auto envpPointers = pointers(envp);
  // Relies on LISTEN_PID being the last entry pushed. The child writes its pid over the 24 zero
  // bytes, which leave room for the longest 64-bit number, 19 digits, and its terminator.
  char* listenPid =
      activated ? envpPointers[envp.size() - 1] + std::strlen("LISTEN_PID=") : nullptr;

  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    return;
  }
  const std::vector<int> passed = options.passedSockets;
  const bool ownGroup = options.ownProcessGroup;
  // Allocated before the fork: the child of a threaded process must not allocate.
  std::vector<int> moved(passed.size(), -1);
  pid_ = ::fork();
  if (pid_ == 0) {
    if (ownGroup) {
      ::setpgid(0, 0);
    }
    ::dup2(errPipe[1], STDERR_FILENO);
    // Move the passed sockets out of the way first, then into 3, 4, ... in order.
    for (std::size_t i = 0; i < passed.size(); ++i) {
      // Going straight to the targets could overwrite a socket not yet copied: with 4 and 3
      // passed, putting 4 into 3 would lose the second. The copies start at 100 and close on exec,
      // while those dup2() makes stay open for the program.
      moved[i] = ::fcntl(passed[i], F_DUPFD_CLOEXEC, 100);
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
      ::dup2(moved[i], 3 + static_cast<int>(i));
    }
    if (listenPid != nullptr) {
      formatNumber(listenPid, ::getpid());
    }
    ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
    ::_exit(127);
  }
  if (ownGroup && pid_ > 0) {
    // Also from this side, so that the group exists before kill() could name it.
    ::setpgid(pid_, pid_);
    group_ = true;
  }
  ::close(errPipe[1]);
  stderrFd_ = errPipe[0];
  // Never let a full pipe stall the agent.
  ::fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
}

AgentProcess::~AgentProcess() {
  kill();
  if (stderrFd_ >= 0) {
    ::close(stderrFd_);
  }
}

bool AgentProcess::running() {
  // The zero timeout still makes one waitpid() pass. reaped_ is needed besides the result, because
  // a child ended by a signal yields no exit code.
  return pid_ > 0 && !waitForExit(0ms) && !reaped_;
}

std::optional<int> AgentProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && !reaped_) {
    // Emptying the pipe on each pass keeps a talkative child from blocking on its own standard
    // error while the test waits for it.
    standardError();
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      endedAt_ = std::chrono::steady_clock::now();
      // Death by a signal sets reaped_ and endedAt_ but leaves status_ as it was.
      if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
      }
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

std::string AgentProcess::standardError() {
  if (stderrFd_ >= 0) {
    stderr_ += drain(stderrFd_);
  }
  return stderr_;
}

void AgentProcess::kill() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again. A
  // negative pid addresses the whole group, which includes children the agent started and left in
  // it.
  if (pid_ > 0 && !reaped_) {
    ::kill(group_ ? -pid_ : pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }
}

std::map<std::string, std::string> agentEnvironment(
    const std::filesystem::path& runtimeDir,
    const std::optional<std::filesystem::path>& sysfsRoot) {
  std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", runtimeDir.string()},
                                                 {"PATH", "/usr/bin:/bin"}};
  // An empty tree when no machine is named: never the real sysfs of the test machine.
  environment["VANTOREL_SENSORS_SYSFS_ROOT"] =
      sysfsRoot ? sysfsRoot->string() : std::string(VANTOREL_FIXTURES_DIR) + "/sysfs/empty";
  // The child gets this map and nothing from the test's own environment, so sanitizer settings
  // have to be copied over by name.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      environment[name] = value;
    }
  }
  return environment;
}

std::filesystem::path agentProgram() {
  return std::filesystem::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensors";
}

std::filesystem::path harnessProgram() {
  // The tests folder is a sibling of the program folder: build/bin leads to build/tests.
  return std::filesystem::path(VANTOREL_BUILD_BIN_DIR).parent_path() / "tests" /
         "vantorel-agent-harness";
}

std::filesystem::path ctlProgram() {
  return std::filesystem::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensorsctl";
}

bool processGone(pid_t pid) {
  return vantorel::testing::processGoneOrZombie(pid);
}

long statusKilobytes(pid_t pid, const std::string& key) {
  const auto text = vantorel::testing::readProcFile("/proc/" + std::to_string(pid) + "/status");
  std::istringstream in(text.value_or(""));
  for (std::string line; std::getline(in, line);) {
    // The colon makes the key match whole. For VmRSS, a line "VmRSS:  1234 kB" gives 1234, as
    // stol() skips the blanks and stops before the unit. The key must name a line with a number,
    // or stol() throws; a missing key or unreadable file gives -1.
    if (line.rfind(key + ":", 0) == 0) {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  return -1;
}

bool waitForSocket(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt uses a fresh socket and makes a real connection, closed at once, so the agent
    // sees a short-lived client. A socket file alone is not enough: connect() succeeds once
    // something listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

Ran runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp;
  envp.reserve(environment.size());
  for (const auto& [name, value] : environment) {
    envp.push_back(name + '=' + value);
  }
  auto argvPointers = pointers(argv);
  auto envpPointers = pointers(envp);
  int outPipe[2];
  int errPipe[2];
  Ran ran;
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    return ran;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Replies are short; the pipes do not fill before the program ends.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The parent's write ends are closed by now, so these blocking reads can reach end of file.
  ran.out = drain(outPipe[0]);
  ran.err = drain(errPipe[0]);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  // -1 stands for an end by a signal; 127 is also what the child returns when execve() fails.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

}  // namespace vantorel::agent::testing
