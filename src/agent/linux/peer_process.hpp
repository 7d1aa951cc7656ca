#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent/identity/peer_inspector.hpp"

namespace vantorel::agent::linux_backend {

// Finds a Unix-socket peer through the kernel: SO_PEERCRED for its pid and uid, a pidfd
// for the process itself (SO_PEERPIDFD on Linux 6.5 and later, pidfd_open on the pid
// before that), then its executable through /proc/<pid>/exe. The pidfd is checked to
// still name a live process after /proc/<pid> was opened, so a pid that was recycled
// meanwhile cannot lend another process's executable.
//
// The sender of a chunk is found the same way from the credentials the kernel attached
// to the chunk (SCM_CREDENTIALS, and SCM_PIDFD where the kernel sends one). Later
// chunks of the admitted process itself are known by its pid while the pidfd kept from
// its admission says it still runs; any other sender's chunk needs its own pidfd.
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
  identity::PeerLookup inspectSender(const identity::SenderCredentials& sender) const override;
  bool runsAdmitted(const identity::SenderCredentials& sender,
                    const identity::AdmittedProcess& process) const override;

 private:
  // A refusal from the credentials alone, before any file is opened.
  std::optional<identity::PeerLookup> checkCredentials(pid_t pid, uid_t uid) const;
  // The executable of the live process `pidfd` names, found through /proc/<pid>.
  identity::PeerLookup inspectProcess(pid_t pid, uid_t uid,
                                      std::shared_ptr<const platform::UniqueFd> pidfd) const;

  // Why the process whose folder is open on `processDir` lives in other namespaces than
  // this one; absent when it does not.
  std::optional<std::string> foreignNamespace(int processDir) const;

  static constexpr std::array<const char*, 2> namespaceNames{"ns/user", "ns/pid"};

  uid_t expectedUid_;
  std::filesystem::path procRoot_;
  // This process's own namespaces, as namespaceNames lists them (device, inode).
  std::array<std::optional<std::pair<dev_t, ino_t>>, 2> ownNamespaces_;
};

}  // namespace vantorel::agent::linux_backend
