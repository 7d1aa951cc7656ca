#pragma once

#include <sys/socket.h>
#include <sys/types.h>

namespace vantorel::agent::linux_backend {

// Linux 6.5 and later; older C library headers lack the names.
#ifndef SO_PASSPIDFD
inline constexpr int SO_PASSPIDFD = 76;
#endif
#ifndef SO_PEERPIDFD
inline constexpr int SO_PEERPIDFD = 77;
#endif
#ifndef SCM_PIDFD
inline constexpr int SCM_PIDFD = 0x04;
#endif

// A pidfd of `pid` (pidfd_open(2)); -1 with errno set when there is none.
int openPidfd(pid_t pid);

// Whether the process `pidfd` names still runs.
bool processAlive(int pidfd);

// Whether the kernel hands out sender pidfds (SO_PASSPIDFD).
bool kernelPassesPidfds();

}  // namespace vantorel::agent::linux_backend
