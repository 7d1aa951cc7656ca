#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace vantorel::report::linux_backend {

// How a program ended.
struct Termination {
  // Returned from main or called exit, as opposed to being ended by a signal or never
  // started.
  bool exited = false;
  // The exit status when `exited`, otherwise the signal number (0: never started).
  int code = 0;
};

// A program started for one run, together with everything it starts in turn: it runs
// under a small reaper process of ours (see runDescendantReaper) that all its
// descendants stay under, even those that leave its process group or session, or
// whose parents exit. When the run is finished, the reaper kills and reaps the program
// and every descendant before it exits itself; it does the same when this process
// dies.
class ChildProcess {
 public:
  // Starts `path` with argv `path, arguments...`, exactly `environment`, its standard
  // output on `standardOutput`, standard error on /dev/null, standard input shared
  // with this process and no other descriptor, in a process group of its own. Signal
  // dispositions and the signal mask start at their defaults, whatever this process has
  // set. Absent when the reaper cannot be started; a program that cannot be started
  // ends at once as not exited.
  static std::optional<ChildProcess> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& environment,
                                           int standardOutput);

  ChildProcess(ChildProcess&& other) noexcept
      : socket_(std::move(other.socket_)), reaper_(std::exchange(other.reaper_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Finishes the run if that has not been done.
  ~ChildProcess();

  // Readable (POLLIN) once the program has ended; then call termination().
  int endedFd() const { return socket_.get(); }

  // How the program ended; call once endedFd() is readable. A reaper that has gone
  // without saying counts as a program ended by a signal.
  Termination termination();

  // Sends SIGTERM or SIGKILL to the program as long as it has not ended.
  void signal(int signal) const;

  // Ends the run: the program, if it still runs, and all its descendants are killed
  // and reaped. Returns once the reaper has exited.
  void finish();

 private:
  ChildProcess(platform::UniqueFd socket, pid_t reaper)
      : socket_(std::move(socket)), reaper_(reaper) {}

  platform::UniqueFd socket_;
  pid_t reaper_ = -1;
};

}  // namespace vantorel::report::linux_backend
