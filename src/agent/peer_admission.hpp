#pragma once

#include <string>
#include <vector>

namespace vantorel::agent {

// What a listener admits: its service, the application identifiers allowed on it, the
// code-signing requirement text built from them, and whether its clients may read
// Activation Lock.
struct ListenerPolicy {
  std::string serviceName;
  std::vector<std::string> allowedIdentifiers;
  std::string requirement;
  bool readsActivationLock = false;
};

// Decides, for each freshly accepted connection, whether its peer may talk to the
// listener. Called on the agent's I/O thread before a single byte has been read from
// the connection; a refused connection is closed unread and counts as no activity.
class PeerAdmission {
 public:
  virtual ~PeerAdmission() = default;

  // `connectionFd` is the accepted socket; it stays owned by the caller and must not be
  // read from or closed. Must not block for long: the listener waits for the answer.
  virtual bool admit(int connectionFd, const ListenerPolicy& listener) = 0;
};

}  // namespace vantorel::agent
