#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/identity/signature_reader.hpp"
#include "agent/identity/signing_statement.hpp"
#include "agent/identity/trust_anchors.hpp"

namespace vantorel::agent::identity {

// What signing a program takes: the program and the signer's PEM texts.
struct SigningRequest {
  std::filesystem::path executable;
  std::string identifier;
  std::string team;
  std::string certificatePem;
  std::string keyPem;
  std::string chainPem;  // empty: no intermediates
};

// The cryptography of code identities: certificates, CMS signatures and SHA-256. The
// programs keep it out of their process until a command or a client check needs it, so
// everything else here (requirements, the cache of verified identities, the admission
// of clients) works on plain values. Thread-safe.
class IdentityCrypto {
 public:
  IdentityCrypto() = default;
  IdentityCrypto(const IdentityCrypto&) = delete;
  IdentityCrypto& operator=(const IdentityCrypto&) = delete;

  // The certificates of PEM text, each as DER, up to the first block that is not a
  // certificate.
  virtual std::vector<std::string> certificatesInPem(std::string_view pem) const = 0;
  // See verifySignature() in signature_reader.hpp.
  virtual SignatureCheck verifySignature(std::string_view der,
                                         const TrustAnchors& anchors) const = 0;
  // See sha256OfFile() in executable_digest.hpp.
  virtual std::optional<Sha256Digest> sha256OfFile(int fd, std::uint64_t limit) const = 0;
  // Reads the signer's credentials and writes `<executable>.codesign`; returns an error
  // message, or empty on success.
  virtual std::string signExecutable(const SigningRequest& request) const = 0;

 protected:
  ~IdentityCrypto() = default;
};

struct IdentityCryptoLoad {
  // Usable while it is held; absent when it could not be had (see `error`).
  std::shared_ptr<const IdentityCrypto> crypto;
  std::string error;
};

// The cryptography, ready until the last holder of the result lets go of it. In the
// programs it lives in a private module that is loaded on the first call and unloaded
// when nothing holds it any more; elsewhere it is linked in.
IdentityCryptoLoad loadIdentityCrypto();

}  // namespace vantorel::agent::identity
