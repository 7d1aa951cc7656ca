#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent/identity/code_identity_reader.hpp"
#include "agent/identity/peer_inspector.hpp"
#include "agent/identity/requirement_evaluator.hpp"

namespace vantorel::agent::identity {

struct Admission {
  bool admitted = false;
  // Why the client was refused, naming the peer where it is known; empty if admitted.
  std::string refusal;
};

// The door of one listener: on each accepted connection, before any byte of it is
// read, finds the peer process, reads its code identity and evaluates the listener's
// requirement. Every failure on the way refuses. Thread-safe; share the reader
// between listeners so they share its cache.
class ClientGate {
 public:
  ClientGate(std::string_view requirementText, std::shared_ptr<CodeIdentityReader> reader,
             std::shared_ptr<const PeerInspector> peers);

  Admission check(int socketFd) const;

  // The parsed requirement; when it is not valid() the gate refuses everyone.
  const ClientRequirement& requirement() const { return requirement_; }

 private:
  ClientRequirement requirement_;
  std::shared_ptr<CodeIdentityReader> reader_;
  std::shared_ptr<const PeerInspector> peers_;
};

}  // namespace vantorel::agent::identity
