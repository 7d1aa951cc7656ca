#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/identity/peer_inspector.hpp"
#include "agent/identity/refusal_reason.hpp"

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

// Keeps an admitted connection bound to the process that was admitted on it. Every
// chunk a connection receives comes with its sender's credentials from the kernel;
// only the admitted process, still running the executable it was admitted with, is
// served. Anyone else (a child the connection was handed to, a program the process
// exec'd since) may have written its chunk before it ran what it runs now, which no
// later check can rule out, so the connection ends. One per connection, used from the
// connection's loop (or strand).
class SenderGuard {
 public:
  virtual ~SenderGuard() = default;

  // Whether `sender` is the admitted process. Cheap: called for every chunk.
  virtual bool admits(const identity::SenderCredentials& sender) = 0;
};

struct AdmissionVerdict {
  enum class Outcome {
    admitted,
    // The client is turned away and told `reason`.
    refused,
    // No verdict could be reached for want of descriptors, memory or room in the
    // agent: the connection is closed untold, and the client is not counted as refused.
    unavailable,
  };
  Outcome outcome = Outcome::refused;
  identity::RefusalReason reason = identity::RefusalReason::untrusted;
  // For an admitted connection: the guard of its later chunks; null when any sender may
  // use the connection.
  std::shared_ptr<SenderGuard> senders;

  static AdmissionVerdict admit(std::shared_ptr<SenderGuard> guard = nullptr) {
    return {Outcome::admitted, identity::RefusalReason::untrusted, std::move(guard)};
  }
  static AdmissionVerdict refuse(identity::RefusalReason why) {
    return {Outcome::refused, why, nullptr};
  }
  static AdmissionVerdict unavailable() {
    return {Outcome::unavailable, identity::RefusalReason::untrusted, nullptr};
  }
};

// Decides, for each freshly accepted connection, whether its peer may talk to the
// listener, before a single byte has been read from the connection; a refused
// connection is told why and closed unread, and counts as no activity.
class PeerAdmission {
 public:
  using Decided = std::function<void(AdmissionVerdict)>;

  virtual ~PeerAdmission() = default;

  // `connectionFd` is the accepted socket; it stays open, owned by the caller, until
  // `decided` has been called, and must not be read from or closed. `decided` is
  // called exactly once, at once or later from another thread.
  virtual void admit(int connectionFd, const ListenerPolicy& listener, Decided decided) = 0;
};

}  // namespace vantorel::agent
