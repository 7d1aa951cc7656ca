#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/identity/openssl_handles.hpp"
#include "agent/identity/signing_statement.hpp"

namespace vantorel::agent::identity {

// A signer: the leaf certificate, its private key and the intermediate certificates
// that lead from the leaf towards an anchor (may be empty).
struct SigningCredentials {
  X509Ptr leaf;
  PkeyPtr key;
  X509StackPtr chain;
};

struct LoadedCredentials {
  std::optional<SigningCredentials> credentials;
  std::string error;
};

// Reads PEM texts: one certificate, one unencrypted private key matching it, and any
// number of chain certificates (empty text: none).
LoadedCredentials loadSigningCredentials(std::string_view certificatePem, std::string_view keyPem,
                                         std::string_view chainPem);

struct SignatureOutput {
  std::optional<std::string> der;
  std::string error;
};

// The `.codesign` bytes for `statement`: a DER CMS SignedData carrying the encoded
// statement, signed by the leaf, with the leaf and the chain certificates included.
SignatureOutput signStatement(const SigningStatement& statement,
                              const SigningCredentials& credentials);

}  // namespace vantorel::agent::identity
