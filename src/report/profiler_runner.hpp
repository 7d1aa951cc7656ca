#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::report {

// The tool that describes the machine's hardware, and how the Activation Lock state
// is asked of it: XML output of the hardware data type alone, within 20 seconds.
inline constexpr std::string_view profilerPath = "/usr/sbin/system_profiler";
inline const std::vector<std::string> activationLockArguments{"-xml", "SPHardwareDataType"};
inline constexpr std::chrono::duration<double> profilerTimeLimit{20.0};

// How long a child that was asked to terminate at its time limit has before it is
// killed.
inline constexpr std::chrono::duration<double> killGrace{2.0};

// The most output a run may give; more is no report but a runaway tool. A full
// hardware report is about 5 MB.
inline constexpr std::size_t maxProfilerOutput = std::size_t{64} * 1024 * 1024;

// Runs the program at `path` with exactly `arguments` (argv[0] is the path itself), the
// caller's environment with LANG and LC_ALL set to "en_US.UTF-8", standard error sent
// to /dev/null and no other descriptor of this process passed on. Blocks until the
// program has ended and its standard output is closed, and returns all it wrote there,
// possibly nothing, when it exited by itself with status 0. Absent when it cannot be
// started, exits with another status or is ended by a signal.
//
// `timeLimit` counts from the start: a program still running then gets SIGTERM, and
// SIGKILL `killGrace` later if it still runs; one that catches SIGTERM and exits 0
// still counts as a success. The time limit and the grace bound the whole call,
// reading included: when the output is still open then (a descendant that outlives
// the program holds it), reading stops and the call gives up. A program that writes
// more than maxProfilerOutput bytes is given up at once. A call that gives up returns
// absent.
//
// Nothing the program starts outlives the call: the program runs under a small reaper
// process that every descendant stays under (even one that calls setsid or whose
// parent exits), and before the call returns, the program and all its descendants
// still running are killed and reaped. Should this process die during a run, the
// reaper does the same.
//
// Safe to call from several threads at once; blocks the calling thread, which must
// not end during the call. Relies on nothing else in the process reaping its children
// (no SIGCHLD set to SIG_IGN, no waitpid(-1)).
std::optional<std::string> runProfiler(std::string_view path,
                                       const std::vector<std::string>& arguments,
                                       std::chrono::duration<double> timeLimit);

}  // namespace vantorel::report
