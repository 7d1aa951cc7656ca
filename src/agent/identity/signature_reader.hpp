#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/identity/signing_statement.hpp"
#include "agent/identity/trust_anchors.hpp"

namespace vantorel::agent::identity {

// Bounds on a `.codesign` file, checked before its CMS structure is decoded: the
// product's own signatures take about 1.5 KiB and carry one or two certificates, so
// these are far above any real one, and far below what makes a stranger's signature
// costly to check.
inline constexpr std::size_t maxSignatureSize = std::size_t{64} * 1024;
// Certificates and revocation lists together.
inline constexpr std::size_t maxSignatureCertificates = 16;

// A signature whose CMS verified: the signer's key signed exactly this statement.
struct VerifiedSignature {
  SigningStatement statement;
  // Dotted object identifiers of the signer certificate's extensions.
  std::set<std::string> leafExtensionOids;
  // The signer certificate chains to a trust anchor (through the certificates the
  // signature carries); when not, anchorProblem says why.
  bool anchored = false;
  std::string anchorProblem;
};

struct SignatureCheck {
  std::optional<VerifiedSignature> signature;
  // Why the signature was not accepted; empty when it was.
  std::string error;
};

// Verifies a DER-encoded CMS SignedData with embedded content: at most
// maxSignatureSize bytes and maxSignatureCertificates certificates, exactly one signer,
// whose certificate travels in the signature, a valid signature over the content and
// a content that is a well-formed SigningStatement. The chain to an anchor is checked
// and reported in `anchored`, not required here, so that tools can show an identity
// whose chain does not reach an anchor. Any input bytes are safe.
SignatureCheck verifySignature(std::string_view der, const TrustAnchors& anchors);

}  // namespace vantorel::agent::identity
