#include "report/profiler_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <new>

#include "platform/unique_fd.hpp"
#include "report/linux/child_process.hpp"
#include "report/profiler_environment.hpp"

namespace vantorel::report {
namespace {

using linux_backend::ChildProcess;
using platform::UniqueFd;
using std::chrono::steady_clock;

// A pipe whose ends are both close-on-exec and above the standard descriptors, so a
// parent with a closed stdout cannot have the write end land on 0, 1 or 2.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::optional<Pipe> makePipe() {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  UniqueFd first(fds[0]);
  UniqueFd second(fds[1]);
  Pipe pipe{UniqueFd(::fcntl(first.get(), F_DUPFD_CLOEXEC, 3)),
            UniqueFd(::fcntl(second.get(), F_DUPFD_CLOEXEC, 3))};
  if (!pipe.read || !pipe.write) {
    return std::nullopt;
  }
  return pipe;
}

steady_clock::duration clampedSeconds(std::chrono::duration<double> seconds) {
  // NaN and negative limits mean "already due"; anything beyond a century is as
  // good as no limit and must not overflow the clock.
  constexpr double century = 100.0 * 365 * 24 * 3600;
  const double value = seconds.count();
  if (!(value > 0)) {
    return steady_clock::duration::zero();
  }
  return std::chrono::duration_cast<steady_clock::duration>(
      std::chrono::duration<double>(std::min(value, century)));
}

int pollTimeout(steady_clock::time_point now, steady_clock::time_point due) {
  if (due <= now) {
    return 0;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Terminates the child at the limit and kills it `killGrace` later, but only while it
// still runs; once it has ended there is nothing left to signal.
class Watchdog {
 public:
  Watchdog(steady_clock::time_point launched, std::chrono::duration<double> timeLimit)
      : terminateAt_(launched + clampedSeconds(timeLimit)) {}

  // Sends whatever is due at `now`; returns the poll timeout until the next step,
  // or -1 when nothing is left to do.
  int step(const ChildProcess& child, steady_clock::time_point now) {
    if (stage_ == Stage::armed && now >= terminateAt_) {
      child.signal(SIGTERM);
      killAt_ = now + clampedSeconds(killGrace);
      stage_ = Stage::terminated;
    }
    if (stage_ == Stage::terminated && now >= killAt_) {
      child.signal(SIGKILL);
      stage_ = Stage::killed;
    }
    switch (stage_) {
      case Stage::armed:
        return pollTimeout(now, terminateAt_);
      case Stage::terminated:
        return pollTimeout(now, killAt_);
      case Stage::killed:
        break;
    }
    return -1;
  }

 private:
  enum class Stage { armed, terminated, killed };
  Stage stage_ = Stage::armed;
  steady_clock::time_point terminateAt_;
  steady_clock::time_point killAt_{};
};

// Appends what is available on `fd`. False at end of file or on a read error.
bool readSome(int fd, std::string& output, bool& failed) {
  constexpr std::size_t chunk = std::size_t{64} * 1024;
  const std::size_t used = output.size();
  output.resize(used + chunk);
  const ssize_t n = ::read(fd, output.data() + used, chunk);
  output.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n > 0) {
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    return true;
  }
  failed = n < 0;
  return false;
}

std::optional<std::string> run(std::string_view path, const std::vector<std::string>& arguments,
                               std::chrono::duration<double> timeLimit) {
  auto pipe = makePipe();
  if (!pipe) {
    return std::nullopt;
  }
  auto child = ChildProcess::spawn(std::string(path), arguments, profilerEnvironment(environ),
                                   pipe->write.get());
  if (!child) {
    return std::nullopt;
  }
  Watchdog watchdog(steady_clock::now(), timeLimit);
  // Only the child may hold the write end, or the read below would never see its end.
  pipe->write.reset();

  // Read to end of file, and keep the watchdog going until the child has ended even
  // when it closes its output early; but never past the limit and its grace.
  const steady_clock::time_point giveUpAt =
      steady_clock::now() + clampedSeconds(timeLimit) + clampedSeconds(killGrace);
  std::string output;
  linux_backend::Termination termination;
  bool outputOpen = true;
  bool readFailed = false;
  bool ended = false;
  bool givenUp = false;
  while (outputOpen || !ended) {
    const auto now = steady_clock::now();
    if (now >= giveUpAt) {
      givenUp = true;
      break;
    }
    const int untilGiveUp = pollTimeout(now, giveUpAt);
    const int watchdogTimeout = ended ? -1 : watchdog.step(*child, now);
    const int timeout = watchdogTimeout < 0 ? untilGiveUp : std::min(watchdogTimeout, untilGiveUp);
    std::array<pollfd, 2> fds{{{.fd = outputOpen ? pipe->read.get() : -1, .events = POLLIN},
                               {.fd = ended ? -1 : child->endedFd(), .events = POLLIN}}};
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) {
        continue;
      }
      givenUp = true;
      break;
    }
    if (fds[0].revents != 0) {
      outputOpen = readSome(pipe->read.get(), output, readFailed);
      if (output.size() > maxProfilerOutput) {
        givenUp = true;
        break;
      }
    }
    if (fds[1].revents != 0) {
      termination = child->termination();
      ended = true;
    }
  }
  // Nothing the program started outlives the run: whatever still runs, holding the
  // output or not, is killed and reaped before the answer is given.
  pipe->read.reset();
  child->finish();
  // Output cut short by a read error is not the tool's answer.
  if (givenUp || !termination.exited || termination.code != 0 || readFailed) {
    return std::nullopt;
  }
  return output;
}

}  // namespace

std::optional<std::string> runProfiler(std::string_view path,
                                       const std::vector<std::string>& arguments,
                                       std::chrono::duration<double> timeLimit) {
  try {
    return run(path, arguments, timeLimit);
  } catch (const std::bad_alloc&) {
    // Output too large to hold; the child is killed and reaped on the way out.
    return std::nullopt;
  }
}

}  // namespace vantorel::report
