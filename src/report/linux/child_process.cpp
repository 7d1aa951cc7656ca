#include "report/linux/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace vantorel::report::linux_backend {
namespace {

// Debian 12's <sys/pidfd.h> declares these without C linkage, so they are called
// through syscall(2) instead.
int openPidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

int sendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

// posix_spawn's attributes and file actions, destroyed on every path out.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0 && ok_;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool configure(int standardOutput) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // An ignored SIGTERM or SIGPIPE, or a blocked mask, would otherwise pass through
    // exec and change how the tool reacts to the time limit.
    return ok_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                      POSIX_SPAWN_SETPGROUP) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, standardOutput, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  bool ok_ = false;
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

// execve's null-terminated pointer arrays over strings that outlive the call.
std::vector<char*> pointers(const std::vector<std::string>& texts, const std::string* first) {
  std::vector<char*> list;
  list.reserve(texts.size() + 2);
  if (first != nullptr) {
    list.push_back(const_cast<char*>(first->c_str()));
  }
  for (const std::string& text : texts) {
    list.push_back(const_cast<char*>(text.c_str()));
  }
  list.push_back(nullptr);
  return list;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::spawn(const std::string& path,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& environment,
                                                int standardOutput) {
  SpawnSetup setup;
  if (!setup.configure(standardOutput)) {
    return std::nullopt;
  }
  const std::vector<char*> argv = pointers(arguments, &path);
  const std::vector<char*> envp = pointers(environment, nullptr);
  pid_t pid = -1;
  // glibc reports a failed exec as the return value, having reaped the child itself.
  if (posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(),
                  envp.data()) != 0) {
    return std::nullopt;
  }
  // Until it is reaped the child keeps its ID, and only this object reaps it, so the
  // pidfd is certain to name this child.
  platform::UniqueFd pidfd(openPidfd(pid));
  if (!pidfd) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  return ChildProcess(std::move(pidfd), pid);
}

ChildProcess::~ChildProcess() {
  if (pidfd_ && !reaped_) {
    signalGroup(SIGKILL);
    signal(SIGKILL);
    wait();
  }
}

void ChildProcess::signalGroup(int signal) const {
  if (!reaped_ && pid_ > 0) {
    // ESRCH once every member has gone.
    ::kill(-pid_, signal);
  }
}

void ChildProcess::signal(int signal) const {
  if (!reaped_) {
    // ESRCH once the child has ended; nothing else can be hit.
    sendSignal(pidfd_.get(), signal);
  }
}

Termination ChildProcess::wait() {
  siginfo_t info{};
  int result = 0;
  do {
    result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED);
  } while (result < 0 && errno == EINTR);
  reaped_ = true;
  if (result < 0) {
    return {.exited = false, .code = 0};
  }
  if (info.si_code == CLD_EXITED) {
    return {.exited = true, .code = info.si_status};
  }
  return {.exited = false, .code = info.si_status};
}

}  // namespace vantorel::report::linux_backend
