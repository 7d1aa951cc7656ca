/*
 * Implements the cryptography interface by decoding PEM certificates here and handing
 * verification, hashing and signing to free functions. The `identity::` qualifier on those calls
 * matters: the members have the same names and would otherwise hide the functions they forward to.
 */
#include "agent/identity/openssl_identity_crypto.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "agent/identity/executable_digest.hpp"
#include "agent/identity/executable_signing.hpp"
#include "agent/identity/openssl_handles.hpp"
#include "agent/identity/signature_reader.hpp"
#include "agent/identity/signature_writer.hpp"

namespace vantorel::agent::identity {

std::vector<std::string> OpenSslIdentityCrypto::certificatesInPem(std::string_view pem) const {
  std::vector<std::string> certificates;
  // Oversized text yields no certificates at all, not a partial list. The test comes before the
  // size is narrowed to int below.
  if (pem.size() > maxAnchorFileSize) {
    return certificates;
  }
  // The BIO reads the caller's bytes in place without copying them, so `pem` has to stay valid
  // until the loop is done.
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    return certificates;
  }
  while (true) {
    const X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      break;
    }
    // Starting from null makes i2d_X509 allocate the buffer itself, which is why it is freed in
    // every round. Should encoding fail, the pointer is still null and freeing it does nothing.
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    if (length > 0) {
      certificates.emplace_back(reinterpret_cast<const char*>(der),  // NOLINT
                                static_cast<std::size_t>(length));
    }
    OPENSSL_free(der);
  }
  // The loop ends on the "no start line" error at the end of the text; drop it so it
  // does not surface in an unrelated later OpenSSL call.
  ERR_clear_error();
  return certificates;
}

SignatureCheck OpenSslIdentityCrypto::verifySignature(std::string_view der,
                                                      const TrustAnchors& anchors) const {
  return identity::verifySignature(der, anchors);
}

std::optional<Sha256Digest> OpenSslIdentityCrypto::sha256OfFile(int fd, std::uint64_t limit) const {
  return identity::sha256OfFile(fd, limit);
}

std::string OpenSslIdentityCrypto::signExecutable(const SigningRequest& request) const {
  const LoadedCredentials loaded =
      loadSigningCredentials(request.certificatePem, request.keyPem, request.chainPem);
  // Credentials that do not load end the call with their own error, before the executable is
  // handed on for signing.
  if (!loaded.credentials) {
    return loaded.error;
  }
  return identity::signExecutable(request.executable, request.identifier, request.team,
                                  *loaded.credentials);
}

}  // namespace vantorel::agent::identity
