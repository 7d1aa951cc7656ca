/*
 * Decides whether a peer process may use a listener, in stages that a caller can run on different
 * threads. A Pending carries the state between them: probing fills in the peer and what the
 * reader's cache knows, verify() completes the signature lookup where needed, and finish()
 * confirms the hash and builds the Admission. Once `decided` is set, the later stages do no
 * further checking. The stages must run in that order on the same Pending, which also holds the
 * executable's descriptor.
 */
#include "agent/identity/client_gate.hpp"

namespace vantorel::agent::identity {
namespace {

Admission refused(std::string why, RefusalReason reason, bool resourceShortage = false) {
  return {false, std::move(why), reason, resourceShortage, std::nullopt};
}

ClientGate::Pending decided(Admission admission) {
  ClientGate::Pending pending;
  pending.decided = std::move(admission);
  return pending;
}

std::string describe(const PeerExecutable& peer) {
  return "pid " + std::to_string(peer.pid) + " (" + peer.path.string() + ")";
}

}  // namespace

ClientGate::ClientGate(std::string_view requirementText, std::shared_ptr<CodeIdentityReader> reader,
                       std::shared_ptr<const PeerInspector> peers)
    : requirement_(requirementText), reader_(std::move(reader)), peers_(std::move(peers)) {}

ClientGate::Pending ClientGate::begin(int socketFd) const {
  Pending pending = probe(socketFd);
  verify(pending);
  return pending;
}

ClientGate::Pending ClientGate::beginSender(const SenderCredentials& sender) const {
  Pending pending = probeSender(sender);
  verify(pending);
  return pending;
}

// Without a valid requirement, a reader and an inspector the peer is not inspected at all;
// probeWith() then refuses before it looks at the empty lookup.
ClientGate::Pending ClientGate::probe(int socketFd) const {
  if (!requirement_.valid() || !reader_ || !peers_) {
    return probeWith({});
  }
  return probeWith(peers_->inspect(socketFd));
}

ClientGate::Pending ClientGate::probeSender(const SenderCredentials& sender) const {
  if (!requirement_.valid() || !reader_ || !peers_) {
    return probeWith({});
  }
  return probeWith(peers_->inspectSender(sender));
}

ClientGate::Pending ClientGate::probeWith(PeerLookup lookup) const {
  if (!requirement_.valid()) {
    return decided(
        refused("the listener's requirement does not parse", RefusalReason::requirementNotMet));
  }
  if (!reader_ || !peers_) {
    return decided(refused("no way to check clients", RefusalReason::untrusted));
  }
  if (!lookup.peer) {
    return decided(refused(std::move(lookup.error), lookup.reason, lookup.resourceShortage));
  }
  Pending pending;
  pending.peer = std::move(*lookup.peer);
  pending.lookup = reader_->probe(pending.peer.executable.get(), pending.peer.path);
  // A lookup that still awaits verification has no identity to judge yet, so `decided` stays empty
  // and verify() takes over.
  if (!pending.lookup.awaitsVerification) {
    judge(pending);
  }
  return pending;
}

// Does nothing for a check that is decided or was answered by the cache, so begin() can call it
// unconditionally.
void ClientGate::verify(Pending& pending) const {
  if (!awaitsVerification(pending)) {
    return;
  }
  reader_->verify(pending.lookup);
  judge(pending);
}

// Sets `decided` only to refuse. A check that passes leaves it empty, which tells finish() that
// the hash still has to be confirmed.
void ClientGate::judge(Pending& pending) const {
  const std::string who = describe(pending.peer);
  const SignatureLookup& signature = pending.lookup;
  if (!signature.identity) {
    pending.decided = refused(who + ": " + signature.failure.error, signature.failure.reason,
                              signature.failure.resourceShortage);
    return;
  }
  if (!requirement_.admits(*signature.identity)) {
    pending.decided = refused(
        who + ": identity \"" + signature.identity->identifier + "\"" +
            (signature.identity->anchored ? "" : " (its chain reaches no trust anchor)") +
            " does not satisfy the requirement",
        signature.identity->anchored ? RefusalReason::requirementNotMet : RefusalReason::untrusted);
    return;
  }
  // Before the check is queued for a hash.
  if (const auto padded = reader_->refuseBySize(signature)) {
    pending.decided = refused(who + ": " + padded->error, padded->reason);
  }
}

Admission ClientGate::finish(Pending pending) const {
  if (pending.decided) {
    return std::move(*pending.decided);
  }
  const PeerExecutable& peer = pending.peer;
  const IdentityResult result = reader_->confirm(peer.executable.get(), pending.lookup);
  if (!result.identity) {
    return refused(describe(peer) + ": " + result.error, result.reason, result.resourceShortage);
  }
  // The stamp comes from the same descriptor that confirm() was given, not from the path, which
  // may name another file by now.
  const auto stamp = stampRegularFile(peer.executable.get());
  if (!stamp) {
    return refused(describe(peer) + ": the executable is not a regular file",
                   RefusalReason::badSignature);
  }
  return {true,
          {},
          RefusalReason::untrusted,
          false,
          AdmittedProcess{peer.pid, peer.uid, *stamp, peer.pidfd}};
}

}  // namespace vantorel::agent::identity
