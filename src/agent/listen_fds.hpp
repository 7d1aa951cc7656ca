#pragma once

#include <optional>
#include <string_view>

namespace vantorel::agent {

// The first descriptor a service manager passes (after stdin, stdout and stderr).
inline constexpr int firstListenFd = 3;

// How many sockets the service manager passed to the process with id `self`, from the
// values of LISTEN_PID and LISTEN_FDS as systemd sets them for socket activation (see
// sd_listen_fds(3)). Absent when nothing was passed to this process: a variable missing
// or not a plain decimal number, LISTEN_PID naming another process (the variables were
// inherited from a parent), or a count of none or beyond the descriptor range.
std::optional<int> listenFdCount(std::optional<std::string_view> listenPid,
                                 std::optional<std::string_view> listenFds, long self);

}  // namespace vantorel::agent
