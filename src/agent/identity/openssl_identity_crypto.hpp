/*
 * Declares the OpenSSL-backed implementation of the interface; it has no data members, so one
 * const instance can serve every caller, as the static ones elsewhere do.
 */
#pragma once

#include "agent/identity/identity_crypto.hpp"

namespace vantorel::agent::identity {

// The cryptography over OpenSSL's libcrypto.
class OpenSslIdentityCrypto final : public IdentityCrypto {
 public:
  std::vector<std::string> certificatesInPem(std::string_view pem) const override;
  SignatureCheck verifySignature(std::string_view der, const TrustAnchors& anchors) const override;
  std::optional<Sha256Digest> sha256OfFile(int fd, std::uint64_t limit) const override;
  std::string signExecutable(const SigningRequest& request) const override;
};

}  // namespace vantorel::agent::identity
