#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace vantorel::report::linux_backend {

// How a reaped child ended.
struct Termination {
  // Returned from main or called exit, as opposed to being ended by a signal.
  bool exited = false;
  // The exit status when `exited`, otherwise the signal number.
  int code = 0;
};

// A child process started with posix_spawn and, from then on, addressed only through
// a pidfd: signals sent after the child has been reaped fail instead of reaching
// whatever process has been given its ID since.
class ChildProcess {
 public:
  // Starts `path` with argv `path, arguments...`, exactly `environment`, its standard
  // output on `standardOutput`, standard error on /dev/null, standard input shared
  // with this process and no other descriptor, in a process group of its own (so that
  // whatever it starts can be ended with it). Signal dispositions and the signal mask
  // start at their defaults, whatever this process has set. Absent when the program
  // cannot be started.
  static std::optional<ChildProcess> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& environment,
                                           int standardOutput);

  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was never waited for is killed and reaped, so none is left behind.
  ~ChildProcess();

  // Readable (POLLIN) once the child has ended; it stays unreaped until wait().
  int pidfd() const { return pidfd_.get(); }

  // Sends `signal` to the child if it has not been reaped yet.
  void signal(int signal) const;

  // Sends `signal` to every process still in the child's process group, as long as
  // the child has not been reaped: until then its pid, which names the group, cannot
  // have been given to anyone else.
  void signalGroup(int signal) const;

  // Blocks until the child has ended, reaps it and tells how. Call once.
  Termination wait();

 private:
  ChildProcess(platform::UniqueFd pidfd, pid_t pid) : pidfd_(std::move(pidfd)), pid_(pid) {}

  platform::UniqueFd pidfd_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace vantorel::report::linux_backend
