#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/identity/client_gate.hpp"
#include "agent/identity/refusal_log.hpp"
#include "agent/peer_admission.hpp"

namespace vantorel::agent::identity {

// The agent's admission check: each listener's requirement text, parsed once, is
// enforced against the code identity of every peer before a byte of its connection is
// read. Refusals go to a rate-limited log line; nothing else is said per connection.
class CodeIdentityAdmission final : public PeerAdmission {
 public:
  using Complain = std::function<void(std::string_view)>;

  // `complain` receives whole lines for the agent's stderr.
  CodeIdentityAdmission(std::shared_ptr<CodeIdentityReader> reader,
                        std::shared_ptr<const PeerInspector> peers, Complain complain);

  // With the anchors installed in the program's trust folder and the kernel's view of
  // peers; says on `complain` which anchor files could not be used and when there is
  // no anchor at all (then every client is refused).
  static std::shared_ptr<CodeIdentityAdmission> withInstalledAnchors(Complain complain);

  // Parses a listener's requirement ahead of its first connection; a text that does
  // not parse is reported on `complain` now and makes that listener refuse everyone.
  // Returns whether the text parsed.
  bool addListener(std::string_view serviceName, std::string_view requirementText);

  bool admit(int connectionFd, const ListenerPolicy& listener) override;

 private:
  const ClientGate& gateFor(const ListenerPolicy& listener);

  std::shared_ptr<CodeIdentityReader> reader_;
  std::shared_ptr<const PeerInspector> peers_;
  Complain complain_;
  RefusalLog refusals_;
  std::mutex mutex_;
  // By requirement text; gates are never removed, so references stay valid.
  std::map<std::string, std::unique_ptr<ClientGate>, std::less<>> gates_;
};

}  // namespace vantorel::agent::identity
