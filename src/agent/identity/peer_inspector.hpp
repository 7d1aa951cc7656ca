#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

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
};

struct PeerLookup {
  std::optional<PeerExecutable> peer;
  // Why the peer could not be established; empty when it was.
  std::string error;
};

// Finds the peer process of a connected Unix socket. Implementations fail closed:
// whatever cannot be established with certainty is an error.
class PeerInspector {
 public:
  virtual ~PeerInspector() = default;
  virtual PeerLookup inspect(int socketFd) const = 0;
};

}  // namespace vantorel::agent::identity
