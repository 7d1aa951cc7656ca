#include "agent/identity/client_gate.hpp"

namespace vantorel::agent::identity {

ClientGate::ClientGate(std::string_view requirementText, std::shared_ptr<CodeIdentityReader> reader,
                       std::shared_ptr<const PeerInspector> peers)
    : requirement_(requirementText), reader_(std::move(reader)), peers_(std::move(peers)) {}

Admission ClientGate::check(int socketFd) const {
  if (!requirement_.valid()) {
    return {false, "the listener's requirement does not parse"};
  }
  if (!reader_ || !peers_) {
    return {false, "no way to check clients"};
  }
  PeerLookup lookup = peers_->inspect(socketFd);
  if (!lookup.peer) {
    return {false, std::move(lookup.error)};
  }
  const PeerExecutable& peer = *lookup.peer;
  const std::string who = "pid " + std::to_string(peer.pid) + " (" + peer.path.string() + ")";
  const IdentityResult result = reader_->read(peer.executable.get(), peer.path);
  if (!result.identity) {
    return {false, who + ": " + result.error};
  }
  if (!requirement_.admits(*result.identity)) {
    return {false, who + ": identity \"" + result.identity->identifier + "\"" +
                       (result.identity->anchored ? "" : " (its chain reaches no trust anchor)") +
                       " does not satisfy the requirement"};
  }
  return {true, {}};
}

}  // namespace vantorel::agent::identity
