#pragma once

#include <sys/types.h>

#include "agent/peer_admission.hpp"

namespace vantorel::agent::linux_backend {

// Admits a peer only when the kernel's credentials for the connection (SO_PEERCRED)
// name the same user as `uid`, the agent's own effective user by default; later
// chunks of the connection must come from that user too.
class SameUserAdmission final : public PeerAdmission {
 public:
  SameUserAdmission();
  explicit SameUserAdmission(uid_t uid) : uid_(uid) {}

  void admit(int connectionFd, const ListenerPolicy& listener, Decided decided) override;

  // The verdict alone, at once.
  bool admits(int connectionFd) const;

 private:
  uid_t uid_;
};

}  // namespace vantorel::agent::linux_backend
