#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/identity/bounded_file.hpp"
#include "agent/identity/refusal_reason.hpp"
#include "platform/unique_fd.hpp"

namespace vantorel::agent::identity {

// The process at the other end of an accepted connection, as far as it matters for
// admitting it: who runs it and which executable it runs.
struct PeerExecutable {
  pid_t pid = 0;
  uid_t uid = 0;
  // Open on the very file the process executes, not on whatever its path names now.
  platform::UniqueFd executable;
  // The executable's path, for locating its signature and for messages.
  std::filesystem::path path;
  // A pidfd of the process, where there is one: kept while the process is admitted, it
  // tells whether the pid still names that process.
  std::shared_ptr<const platform::UniqueFd> pidfd;
};

struct PeerLookup {
  std::optional<PeerExecutable> peer;
  // Why the peer could not be established; empty when it was.
  std::string error;
  // What the client is told when there is no peer.
  RefusalReason reason = RefusalReason::untrusted;
  // The lookup failed for want of descriptors or memory in the agent: it says nothing
  // about the client, which must not be turned away as refused for it.
  bool resourceShortage = false;
};

// Whether an errno value means the agent itself ran short (descriptors, memory).
bool isResourceShortage(int error);

// The kernel's word on the sender of one received chunk of a connection.
struct SenderCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  // A pidfd naming the sender, where the kernel hands one over (SCM_PIDFD); otherwise
  // empty.
  platform::UniqueFd pidfd;
};

// A process that passed a gate, as far as later chunks of its connection are compared
// with it: the same user, running the same executable file.
struct AdmittedProcess {
  pid_t pid = 0;
  uid_t uid = 0;
  FileStamp executable;
  // Its pidfd, when it has one (see PeerExecutable).
  std::shared_ptr<const platform::UniqueFd> pidfd;
};

// Finds the peer process of a connected Unix socket. Implementations fail closed:
// whatever cannot be established with certainty is an error.
class PeerInspector {
 public:
  virtual ~PeerInspector() = default;
  // The process that connected the socket.
  virtual PeerLookup inspect(int socketFd) const = 0;
  // The process that sent a chunk on a connection.
  virtual PeerLookup inspectSender(const SenderCredentials& sender) const = 0;
  // Whether `sender` is a live process of `process`'s user running its very
  // executable file: then it would pass the same check, and needs none.
  virtual bool runsAdmitted(const SenderCredentials& sender,
                            const AdmittedProcess& process) const = 0;
};

}  // namespace vantorel::agent::identity
