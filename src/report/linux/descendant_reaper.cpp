#include "report/linux/descendant_reaper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

// Everything below runs between fork() and _exit() in a child of a process that may
// have other threads: no allocation, no locks, no stdio; system calls only.
namespace vantorel::report::linux_backend {
namespace {

// Writes the decimal digits of `value` at `out`; returns the end.
char* appendNumber(char* out, unsigned long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    *out++ = digits[--count];
  }
  return out;
}

char* appendText(char* out, const char* text) {
  while (*text != '\0') {
    *out++ = *text++;
  }
  return out;
}

// Calls `visit` with every number in the text read from `fd`, numbers separated by
// anything else.
template <class Visit>
void eachNumber(int fd, Visit visit) {
  char buffer[4096];
  unsigned long number = 0;
  bool inNumber = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c >= '0' && c <= '9') {
        number = number * 10 + static_cast<unsigned long>(c - '0');
        inNumber = true;
      } else if (inNumber) {
        visit(number);
        number = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber) {
    visit(number);
  }
}

// The parent pid in /proc/<pid>/stat ("pid (name) S ppid ..."; the name may hold
// anything, so the fields are counted from its closing parenthesis); -1 if unreadable.
pid_t parentOf(unsigned long pid) {
  char path[64];
  char* end = appendNumber(appendText(path, "/proc/"), pid);
  appendText(end, "/stat")[0] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  char stat[512];
  const ssize_t n = ::read(fd, stat, sizeof stat);
  ::close(fd);
  ssize_t close = -1;
  for (ssize_t i = 0; i < n; ++i) {
    close = stat[i] == ')' ? i : close;
  }
  // ") S ppid": the state, then the parent.
  ssize_t i = close + 4;
  if (close < 0 || i >= n) {
    return -1;
  }
  pid_t parent = 0;
  for (; i < n && stat[i] >= '0' && stat[i] <= '9'; ++i) {
    parent = parent * 10 + (stat[i] - '0');
  }
  return parent;
}

// Sends SIGKILL to every child of this process. Children are never reaped by anyone
// else, so their ids cannot have been reused.
void killChildren() {
  const pid_t self = ::getpid();
  char path[64];
  char* end = appendNumber(appendText(path, "/proc/self/task/"), static_cast<unsigned long>(self));
  appendText(end, "/children")[0] = '\0';
  const int children = ::open(path, O_RDONLY | O_CLOEXEC);
  if (children >= 0) {
    eachNumber(children, [](unsigned long pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); });
    ::close(children);
    return;
  }
  // Kernels without that file: look at every process's parent.
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    return;
  }
  alignas(8) char entries[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (n <= 0) {
      break;
    }
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      unsigned long pid = 0;
      const char* name = entry->d_name;
      for (; *name >= '0' && *name <= '9'; ++name) {
        pid = pid * 10 + static_cast<unsigned long>(*name - '0');
      }
      if (*name == '\0' && pid != 0 && parentOf(pid) == self) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
  }
  ::close(proc);
}

// Kills and reaps every descendant. Each round kills the children there are; when
// one dies its own children become ours, and the next round kills them.
void killAndReapDescendants() {
  for (;;) {
    killChildren();
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | __WALL) < 0 && errno != EINTR) {
      return;  // ECHILD: nobody is left
    }
  }
}

void closeAllBut(int first, int second) {
  const int low = first < second ? first : second;
  const int high = first < second ? second : first;
  if (low > 3) {
    ::close_range(3, static_cast<unsigned>(low - 1), 0);
  }
  if (high > low + 1) {
    ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
  }
  ::close_range(static_cast<unsigned>(high + 1), ~0U, 0);
}

void send(int socket, const ReaperRecord& record) {
  while (::send(socket, &record, sizeof record, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void startProgram(const ReaperSetup& setup, int output, int execError) {
  ::setpgid(0, 0);
  // Should the reaper itself be killed, the program goes with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (::dup2(output, STDOUT_FILENO) < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  // Everything above the standard three closes at exec, the error pipe included.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(setup.path, setup.argv, setup.envp);
  const int error = errno;
  (void)!::write(execError, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

void runDescendantReaper(const ReaperSetup& setup) {
  // The death signal comes when the thread that forked this process ends; it is read
  // from a signalfd below, so that the clean-up still runs.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != setup.parent) {
    ::_exit(1);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  // An ignored signal is dropped even while blocked, and ignoring survives exec.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(sig, &standard, nullptr);
  }
  closeAllBut(setup.output, setup.socket);

  ReaperRecord record;
  int execError[2] = {-1, -1};
  pid_t program = -1;
  if (::pipe2(execError, O_CLOEXEC) == 0) {
    program = ::fork();
    if (program == 0) {
      startProgram(setup, setup.output, execError[1]);
    }
    ::close(execError[1]);
  }
  ::close(setup.output);
  bool reaped = program < 0;
  if (program > 0) {
    int error = 0;
    ssize_t n = 0;
    while ((n = ::read(execError[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n > 0) {
      // It never ran; reap it now and say so.
      while (::waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
    } else {
      record.started = 1;
    }
  }
  ::close(execError[0]);
  if (reaped) {
    send(setup.socket, record);
  }

  sigset_t death;
  sigemptyset(&death);
  sigaddset(&death, SIGTERM);
  sigaddset(&death, SIGHUP);
  sigaddset(&death, SIGINT);
  const int deaths = ::signalfd(-1, &death, SFD_CLOEXEC);
  const int ended = reaped ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, program, 0u));
  if (!reaped && ended < 0) {
    // Without a pidfd its end cannot be waited for beside the socket: give up on it.
    ::kill(program, SIGKILL);
  }
  const auto noteEnd = [&](int flags) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | flags) == 0 &&
        info.si_pid == program) {
      reaped = true;
      record.exited = info.si_code == CLD_EXITED ? 1 : 0;
      record.code = info.si_status;
      send(setup.socket, record);
    }
  };
  if (!reaped && ended < 0) {
    noteEnd(0);
  }
  for (;;) {
    pollfd fds[3] = {{.fd = setup.socket, .events = POLLIN, .revents = 0},
                     {.fd = reaped ? -1 : ended, .events = POLLIN, .revents = 0},
                     {.fd = deaths, .events = POLLIN, .revents = 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fds[2].revents != 0) {
      break;  // the caller's thread has gone
    }
    if (fds[1].revents != 0 && !reaped) {
      noteEnd(0);
    }
    if (fds[0].revents != 0) {
      unsigned char signals[16];
      const ssize_t n = ::recv(setup.socket, signals, sizeof signals, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        break;  // the run is over, or the caller has gone
      }
      for (ssize_t i = 0; i < n && !reaped; ++i) {
        if (signals[i] == SIGTERM || signals[i] == SIGKILL) {
          ::kill(program, signals[i]);
        }
      }
    }
  }
  if (!reaped) {
    ::kill(program, SIGKILL);
  }
  killAndReapDescendants();
  ::_exit(0);
}

}  // namespace vantorel::report::linux_backend
