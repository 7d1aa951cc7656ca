#include "agent/linux/pidfd.hpp"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/unique_fd.hpp"

namespace vantorel::agent::linux_backend {

// Called through syscall(2): the C library's own wrappers are declared without C
// linkage in some releases of its headers.
int openPidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

bool processAlive(int pidfd) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0U) == 0;
}

bool kernelPassesPidfds() {
  const platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  return probe && ::setsockopt(probe.get(), SOL_SOCKET, SO_PASSPIDFD, &on, sizeof on) == 0;
}

}  // namespace vantorel::agent::linux_backend
