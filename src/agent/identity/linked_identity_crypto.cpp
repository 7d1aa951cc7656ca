#include "agent/identity/identity_crypto.hpp"
#include "agent/identity/openssl_identity_crypto.hpp"

namespace vantorel::agent::identity {

// Linked into the process: always there, nothing to load or unload.
IdentityCryptoLoad loadIdentityCrypto() {
  static const OpenSslIdentityCrypto crypto;
  return {std::shared_ptr<const IdentityCrypto>(std::shared_ptr<void>(), &crypto), {}};
}

}  // namespace vantorel::agent::identity
