#include "agent/linux/same_user_admission.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::agent::linux_backend {

SameUserAdmission::SameUserAdmission() : uid_(geteuid()) {}

bool SameUserAdmission::admit(int connectionFd, const ListenerPolicy&) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connectionFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return false;
  }
  return credentials.uid == uid_;
}

}  // namespace vantorel::agent::linux_backend
