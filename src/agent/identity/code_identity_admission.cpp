#include "agent/identity/code_identity_admission.hpp"

#include "agent/identity/linux/trust_folder.hpp"
#include "agent/linux/peer_process.hpp"

namespace vantorel::agent::identity {

CodeIdentityAdmission::CodeIdentityAdmission(std::shared_ptr<CodeIdentityReader> reader,
                                             std::shared_ptr<const PeerInspector> peers,
                                             Complain complain)
    : reader_(std::move(reader)),
      peers_(std::move(peers)),
      complain_(std::move(complain)),
      refusals_([this](std::string_view line) { complain_(line); }) {}

std::shared_ptr<CodeIdentityAdmission> CodeIdentityAdmission::withInstalledAnchors(
    Complain complain) {
  const auto folder = linux_backend::defaultTrustFolder();
  auto anchors = std::make_shared<TrustAnchors>(TrustAnchors::load(folder));
  for (const auto& problem : anchors->problems()) {
    complain("trust anchors: " + problem);
  }
  if (anchors->size() == 0) {
    complain("no trust anchors in " + folder.string() + ": every client will be refused");
  }
  return std::make_shared<CodeIdentityAdmission>(
      std::make_shared<CodeIdentityReader>(std::move(anchors)),
      std::make_shared<agent::linux_backend::ProcPeerInspector>(), std::move(complain));
}

bool CodeIdentityAdmission::addListener(std::string_view serviceName,
                                        std::string_view requirementText) {
  const ClientGate& gate =
      gateFor(ListenerPolicy{std::string(serviceName), {}, std::string(requirementText), false});
  if (!gate.requirement().valid()) {
    complain_(std::string(serviceName) + ": the client requirement does not parse (" +
              gate.requirement().error() + "); every client will be refused");
    return false;
  }
  return true;
}

const ClientGate& CodeIdentityAdmission::gateFor(const ListenerPolicy& listener) {
  const std::lock_guard lock(mutex_);
  auto found = gates_.find(listener.requirement);
  if (found == gates_.end()) {
    found = gates_
                .emplace(listener.requirement,
                         std::make_unique<ClientGate>(listener.requirement, reader_, peers_))
                .first;
  }
  return *found->second;
}

bool CodeIdentityAdmission::admit(int connectionFd, const ListenerPolicy& listener) {
  const Admission admission = gateFor(listener).check(connectionFd);
  if (!admission.admitted) {
    refusals_.refused(listener.serviceName + ": " + admission.refusal);
  }
  return admission.admitted;
}

}  // namespace vantorel::agent::identity
