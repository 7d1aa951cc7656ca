#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/identity/bounded_file.hpp"
#include "agent/identity/code_identity_reader.hpp"
#include "agent/identity/peer_inspector.hpp"
#include "agent/identity/refusal_reason.hpp"
#include "agent/identity/requirement_evaluator.hpp"

namespace vantorel::agent::identity {

struct Admission {
  bool admitted = false;
  // Why the client was refused, naming the peer where it is known; empty if admitted.
  std::string refusal;
  // What the client is told when refused.
  RefusalReason reason = RefusalReason::untrusted;
  // Not decided for want of descriptors or memory in the agent: no verdict on the
  // client, never to be logged or answered as a refusal.
  bool resourceShortage = false;
  // Who was admitted, when admitted.
  std::optional<AdmittedProcess> process;
};

// The door of one listener: for a peer, reads its code identity and evaluates the
// listener's requirement. The cheap steps come first (signature, chain, requirement
// against the signed identity) and the executable is hashed only for an identity
// the listener admits. Every failure on the way refuses. Thread-safe; share the
// reader between listeners so they share its cache.
class ClientGate {
 public:
  ClientGate(std::string_view requirementText, std::shared_ptr<CodeIdentityReader> reader,
             std::shared_ptr<const PeerInspector> peers);

  // A check cut in two at the hash, so that the costly half can run elsewhere.
  struct Pending {
    // Set when the check is decided without hashing.
    std::optional<Admission> decided;
    PeerExecutable peer;
    SignatureLookup lookup;
  };
  // The peer that connected `socketFd`.
  Pending begin(int socketFd) const;
  // The sender of a chunk on an admitted connection.
  Pending beginSender(const SenderCredentials& sender) const;

  // begin() in two steps, so that a known client never waits behind a stranger's
  // signature: probe() makes system calls and asks the reader's cache, nothing more;
  // when that leaves the check awaitsVerification(), verify() checks the signature
  // and the requirement.
  Pending probe(int socketFd) const;
  Pending probeSender(const SenderCredentials& sender) const;
  static bool awaitsVerification(const Pending& pending) {
    return !pending.decided && pending.lookup.awaitsVerification;
  }
  void verify(Pending& pending) const;
  // Hashes the executable where needed and decides.
  Admission finish(Pending pending) const;

  // The whole check at once.
  Admission check(int socketFd) const { return finish(begin(socketFd)); }
  Admission checkSender(const SenderCredentials& sender) const {
    return finish(beginSender(sender));
  }

  // The parsed requirement; when it is not valid() the gate refuses everyone.
  const ClientRequirement& requirement() const { return requirement_; }

 private:
  Pending probeWith(PeerLookup lookup) const;
  // Decides a probed or verified check that the signature or requirement refuses.
  void judge(Pending& pending) const;

  ClientRequirement requirement_;
  std::shared_ptr<CodeIdentityReader> reader_;
  std::shared_ptr<const PeerInspector> peers_;
};

}  // namespace vantorel::agent::identity
