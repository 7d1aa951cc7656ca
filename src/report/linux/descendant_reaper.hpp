#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vantorel::report::linux_backend {

// What the reaper tells its parent, once, over the run's socket: how the program ended.
struct ReaperRecord {
  std::int32_t started = 0;  // 0: the program could not be started
  std::int32_t exited = 0;   // 1: returned from main or called exit; 0: ended by a signal
  std::int32_t code = 0;     // the exit status, or the signal number
};

// Everything the reaper needs, prepared before the fork: it may not allocate.
struct ReaperSetup {
  const char* path;
  char* const* argv;
  char* const* envp;
  int output;    // becomes the program's standard output
  int socket;    // the run's socket: signal numbers in, one ReaperRecord out
  pid_t parent;  // the process that forked the reaper
};

// The body of the small process that stands between a caller and the program it runs,
// entered in a child right after fork() of a possibly multi-threaded process, so it
// uses nothing but async-signal-safe calls. It makes itself the subreaper of everything
// the program starts, so that a descendant that leaves the program's process group or
// session, or whose parent exits, is still its descendant; starts the program with only
// standard input, `output` and /dev/null as standard error, in a process group of its
// own, with default signal handling; forwards SIGTERM and SIGKILL bytes read from the
// socket to the program; sends the ReaperRecord once the program has ended. When the
// socket reaches end of file (the run is over, or its caller died) or the caller's
// thread dies, it kills the program if it still runs and every descendant, reaps them
// all, and exits.
[[noreturn]] void runDescendantReaper(const ReaperSetup& setup);

}  // namespace vantorel::report::linux_backend
