#pragma once

#include <sys/types.h>

#include <filesystem>

#include "agent/identity/peer_inspector.hpp"

namespace vantorel::agent::linux_backend {

// Finds a Unix-socket peer through the kernel: SO_PEERCRED for its pid and uid, a pidfd
// for the process itself (SO_PEERPIDFD on Linux 6.5 and later, pidfd_open on the pid
// before that), then its executable through /proc/<pid>/exe. The pidfd is checked to
// still name a live process after /proc/<pid> was opened, so a pid that was recycled
// meanwhile cannot lend another process's executable.
//
// Refused: a peer whose uid is not `expectedUid`, a pid this namespace cannot see, a
// process that exited, an executable that was deleted or replaced after it started, or
// one that cannot be opened for reading.
class ProcPeerInspector final : public identity::PeerInspector {
 public:
  // `expectedUid` defaults to the effective uid of this process.
  ProcPeerInspector();
  ProcPeerInspector(uid_t expectedUid, std::filesystem::path procRoot = "/proc");

  identity::PeerLookup inspect(int socketFd) const override;

 private:
  uid_t expectedUid_;
  std::filesystem::path procRoot_;
};

}  // namespace vantorel::agent::linux_backend
