/*
 * Reads the identity from an executable's signature and shows which agent services it satisfies.
 * The identity code is loaded first, then the trust anchors, then the identity is read against
 * them; a failure to load the code or to find an identity ends the command there. Once an identity
 * is found, the exit status depends only on the tests against the service endpoints.
 */
#include "ctl/verify_command.hpp"

#include <memory>
#include <ostream>

#include "agent/code_signing_requirement.hpp"
#include "agent/identity/code_identity_reader.hpp"
#include "agent/identity/identity_crypto.hpp"
#include "agent/identity/requirement_evaluator.hpp"
#include "agent/identity/trust_anchors.hpp"
#include "agent/service_endpoints.hpp"

namespace vantorel::ctl {

int runVerify(const std::filesystem::path& executable, const std::filesystem::path& trustFolder,
              std::ostream& out, std::ostream& err) {
  namespace identity = agent::identity;
  // Held for the whole command: the anchors and the signature are read with one load.
  const identity::IdentityCryptoLoad crypto = identity::loadIdentityCrypto();
  if (!crypto.crypto) {
    err << "vantorel-sensorsctl verify: the identity code cannot be loaded: " << crypto.error
        << '\n';
    return 1;
  }
  auto anchors =
      std::make_shared<identity::TrustAnchors>(identity::TrustAnchors::load(trustFolder));
  // Problems with the anchors are reported but do not stop the command, which goes on with the
  // anchors it has, possibly none.
  for (const auto& problem : anchors->problems()) {
    err << "vantorel-sensorsctl verify: trust anchors: " << problem << '\n';
  }
  // Counted before the move into the reader, after which anchors must not be used here.
  const std::size_t anchorCount = anchors->size();
  identity::CodeIdentityReader reader(std::move(anchors), 0);
  const identity::IdentityResult result = reader.readFile(executable);
  if (!result.identity) {
    err << "vantorel-sensorsctl verify: " << executable.string() << ": " << result.error << '\n';
    return 1;
  }
  const identity::CodeIdentity& found = *result.identity;
  out << "executable: " << executable.string() << '\n';
  out << "identifier: " << found.identifier << '\n';
  out << "entitlements:\n";
  for (const auto& [key, value] : found.entitlements) {
    out << "  " << key << " = " << value << '\n';
  }
  out << "leaf extensions:\n";
  for (const auto& oid : found.leafExtensionOids) {
    out << "  " << oid << '\n';
  }
  // The count helps to read a "no": with 0 certificates in the folder, no chain could have reached
  // an anchor.
  out << "anchored: " << (found.anchored ? "yes" : "no") << " (" << trustFolder.string()
      << " holds " << anchorCount
      << (anchorCount == 1 ? " anchor certificate" : " anchor certificates") << ")\n";
  out << "satisfies:\n";
  bool admitted = false;
  for (const auto& endpoint : agent::endpoints) {
    const identity::ClientRequirement requirement(
        agent::codeSigningRequirement(endpoint.allowedIdentifiers));
    const bool satisfied = requirement.admits(found);
    // Each endpoint is tested and printed, even after one has said yes; admitted only remembers
    // that at least one did.
    admitted = admitted || satisfied;
    out << "  " << endpoint.serviceName << ": " << (satisfied ? "yes" : "no") << '\n';
  }
  return admitted ? 0 : 1;
}

}  // namespace vantorel::ctl
