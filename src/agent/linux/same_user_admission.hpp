#pragma once

#include <sys/types.h>

#include "agent/peer_admission.hpp"

namespace vantorel::agent::linux_backend {

// Admits a peer only when the kernel's credentials for the connection (SO_PEERCRED)
// name the same user as `uid`, the agent's own effective user by default.
class SameUserAdmission final : public PeerAdmission {
 public:
  SameUserAdmission();
  explicit SameUserAdmission(uid_t uid) : uid_(uid) {}

  bool admit(int connectionFd, const ListenerPolicy& listener) override;

 private:
  uid_t uid_;
};

}  // namespace vantorel::agent::linux_backend
