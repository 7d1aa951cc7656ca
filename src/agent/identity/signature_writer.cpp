/*
 * Signs a statement and returns the encoded CMS bytes. loadSigningCredentials first turns PEM text
 * into a matching leaf and key plus a chain, and signStatement then uses them to wrap the encoded
 * statement. Both return either a value or an error text, and owning handles release the OpenSSL
 * objects on early returns.
 */
#include "agent/identity/signature_writer.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <array>

namespace vantorel::agent::identity {
namespace {

// The first OpenSSL error of this thread as text, and the queue cleared.
std::string takeOpenSslError(std::string_view context) {
  // ERR_get_error takes the oldest queued code, usually nearest the cause; clearing the rest keeps
  // it out of a later message.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string message(context);
  if (code != 0) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    message += " (";
    message += text.data();
    message += ')';
  }
  return message;
}

// The BIO reads the caller's bytes in place without copying them, so text must outlive it.
BioPtr memoryBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

LoadedCredentials loadSigningCredentials(std::string_view certificatePem, std::string_view keyPem,
                                         std::string_view chainPem) {
  SigningCredentials credentials;
  {
    BioPtr bio = memoryBio(certificatePem);
    credentials.leaf.reset(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!credentials.leaf) {
      return {std::nullopt, takeOpenSslError("the certificate file holds no PEM certificate")};
    }
  }
  {
    BioPtr bio = memoryBio(keyPem);
    // An empty passphrase callback result: encrypted keys fail instead of prompting.
    credentials.key.reset(
        bio ? PEM_read_bio_PrivateKey(
                  bio.get(), nullptr, [](char*, int, int, void*) -> int { return 0; }, nullptr)
            : nullptr);
    if (!credentials.key) {
      return {std::nullopt, takeOpenSslError("the key file holds no unencrypted PEM private key")};
    }
  }
  if (X509_check_private_key(credentials.leaf.get(), credentials.key.get()) != 1) {
    return {std::nullopt, takeOpenSslError("the private key does not belong to the certificate")};
  }
  credentials.chain.reset(sk_X509_new_null());
  if (!credentials.chain) {
    return {std::nullopt, "out of memory"};
  }
  if (!chainPem.empty()) {
    BioPtr bio = memoryBio(chainPem);
    if (!bio) {
      return {std::nullopt, "out of memory"};
    }
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      // A successful push hands the certificate to the stack; after a failed one it still belongs
      // to this loop and is freed by hand.
      if (sk_X509_push(credentials.chain.get(), cert) <= 0) {
        X509_free(cert);
        return {std::nullopt, "out of memory"};
      }
    }
    // Reading past the last certificate leaves an error queued, which a later takeOpenSslError
    // would otherwise report.
    ERR_clear_error();
    if (sk_X509_num(credentials.chain.get()) == 0) {
      return {std::nullopt, "the chain file holds no PEM certificate"};
    }
  }
  return {std::move(credentials), {}};
}

SignatureOutput signStatement(const SigningStatement& statement,
                              const SigningCredentials& credentials) {
  const std::string content = encodeStatement(statement);
  BioPtr contentBio = memoryBio(content);
  if (!contentBio) {
    return {std::nullopt, "out of memory"};
  }
  // Without CMS_DETACHED the statement is embedded, and without CMS_NOCERTS the leaf is added
  // beside the chain; verifySignature needs both. CMS_BINARY keeps the bytes from line-ending
  // translation.
  CmsPtr cms(CMS_sign(credentials.leaf.get(), credentials.key.get(), credentials.chain.get(),
                      contentBio.get(), CMS_BINARY | CMS_NOSMIMECAP));
  if (!cms) {
    return {std::nullopt, takeOpenSslError("signing failed")};
  }
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
    return {std::nullopt, takeOpenSslError("encoding the signature failed")};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  if (length <= 0) {
    return {std::nullopt, "encoding the signature failed"};
  }
  // data points into memory the BIO owns, so the bytes are copied before out is destroyed.
  return {std::string(data, static_cast<std::size_t>(length)), {}};
}

}  // namespace vantorel::agent::identity
