#pragma once

#include <string_view>

namespace vantorel::agent::identity {

// Why a client was turned away, as the client is told it. Deliberately coarse: the
// details (paths, pids, OpenSSL's words) stay in the agent's log.
enum class RefusalReason {
  // No signature beside the executable.
  unsignedCode,
  // A signature that does not verify, or one made for a different executable.
  badSignature,
  // A signature whose chain reaches no trust anchor, or a peer that cannot be
  // established with certainty.
  untrusted,
  // A trusted signature whose identity the socket does not admit.
  requirementNotMet,
  // A peer of another user.
  otherUser,
};

// The name of a reason in the varlink interface: "unsigned", "badSignature",
// "untrusted", "requirementNotMet", "otherUser".
std::string_view refusalReasonName(RefusalReason reason);

}  // namespace vantorel::agent::identity
