#include "agent/identity/signature_reader.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <array>

#include "agent/identity/openssl_handles.hpp"
#include "agent/identity/signature_outline.hpp"

namespace vantorel::agent::identity {
namespace {

// Clears this thread's OpenSSL error queue on every way out, so one rejected
// signature leaves nothing behind for the next call.
struct ErrorQueueGuard {
  ErrorQueueGuard() = default;
  ErrorQueueGuard(const ErrorQueueGuard&) = delete;
  ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
  ~ErrorQueueGuard() { ERR_clear_error(); }
};

SignatureCheck refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

std::string tooManyCertificates() {
  return "the signature carries more than " + std::to_string(maxSignatureCertificates) +
         " certificates";
}

std::set<std::string> extensionOids(X509* cert) {
  std::set<std::string> oids;
  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(X509_get_ext(cert, i));
    std::array<char, 128> text{};
    const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
    // A longer identifier would be cut short and could then match a different one.
    if (length > 0 && static_cast<std::size_t>(length) < text.size()) {
      oids.emplace(text.data(), static_cast<std::size_t>(length));
    }
  }
  return oids;
}

// The anchors as a store to check chains against.
X509StorePtr storeOf(const TrustAnchors& anchors) {
  X509StorePtr store(X509_STORE_new());
  if (!store) {
    return store;
  }
  for (const auto& der : anchors.certificates()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());  // NOLINT
    const X509Ptr cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    // An anchor that does not parse as a certificate anchors nothing; the others still
    // count. X509_STORE_add_cert takes its own reference.
    if (!cert) {
      continue;
    }
    if (X509_STORE_add_cert(store.get(), cert.get()) != 1) {
      return nullptr;
    }
  }
  return store;
}

}  // namespace

SignatureCheck verifySignature(std::string_view der, const TrustAnchors& anchors) {
  const ErrorQueueGuard errorGuard;
  if (der.empty()) {
    return refuse("the signature file is empty");
  }
  if (der.size() > maxSignatureSize) {
    return refuse("the signature file is larger than " + std::to_string(maxSignatureSize) +
                  " bytes");
  }
  // Decoding and checking certificates is what makes a large signature dear: count them
  // first from the outline. Where the outline cannot be read (BER), the decoded
  // structure is counted below, still before anything is verified.
  if (const auto outline = outlineSignedData(der);
      outline && outline->certificates + outline->revocationLists > maxSignatureCertificates) {
    return refuse(tooManyCertificates());
  }
  BioPtr input(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  if (!input) {
    return refuse("out of memory");
  }
  CmsPtr cms(d2i_CMS_bio(input.get(), nullptr));
  if (!cms) {
    return refuse("not a DER-encoded CMS structure");
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    return refuse("not CMS signed data");
  }
  if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data ||
      CMS_is_detached(cms.get()) == 1) {
    return refuse("the signed data does not carry its content");
  }
  {
    const X509StackPtr certificates(CMS_get1_certs(cms.get()));
    STACK_OF(X509_CRL)* lists = CMS_get1_crls(cms.get());
    const std::size_t carried =
        static_cast<std::size_t>(certificates ? sk_X509_num(certificates.get()) : 0) +
        static_cast<std::size_t>(lists != nullptr ? sk_X509_CRL_num(lists) : 0);
    sk_X509_CRL_pop_free(lists, X509_CRL_free);
    if (carried > maxSignatureCertificates) {
      return refuse(tooManyCertificates());
    }
  }
  STACK_OF(CMS_SignerInfo)* signerInfos = CMS_get0_SignerInfos(cms.get());
  if (signerInfos == nullptr || sk_CMS_SignerInfo_num(signerInfos) != 1) {
    return refuse("the signed data must have exactly one signer");
  }

  BioPtr content(BIO_new(BIO_s_mem()));
  if (!content) {
    return refuse("out of memory");
  }
  // The chain is checked below on its own, so that an unanchored but otherwise
  // intact signature can still be shown for what it is.
  if (CMS_verify(cms.get(), nullptr, nullptr, nullptr, content.get(),
                 CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    return refuse("the CMS signature does not verify");
  }
  // A new stack of certificates that the CMS structure keeps owning: free the stack only.
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  X509* leaf =
      signers != nullptr && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
  sk_X509_free(signers);
  if (leaf == nullptr) {
    return refuse("the signer certificate is missing");
  }

  char* contentData = nullptr;
  const long contentLength = BIO_get_mem_data(content.get(), &contentData);
  if (contentLength < 0 || static_cast<std::size_t>(contentLength) > maxStatementSize) {
    return refuse("the signed statement is too large");
  }
  const std::string_view statementBytes(contentData, static_cast<std::size_t>(contentLength));
  auto statement = decodeStatement(statementBytes);
  if (!statement) {
    if (isFormatOneStatement(statementBytes)) {
      return refuse(
          "the signature states no executable size (an older signing tool made it): "
          "sign the program again");
    }
    return refuse("the signed statement is malformed");
  }

  VerifiedSignature verified;
  verified.statement = std::move(*statement);
  verified.leafExtensionOids = extensionOids(leaf);

  const X509StorePtr store = storeOf(anchors);
  X509StoreCtxPtr context(X509_STORE_CTX_new());
  X509StackPtr carried(CMS_get1_certs(cms.get()));
  if (!store || !context ||
      X509_STORE_CTX_init(context.get(), store.get(), leaf, carried.get()) != 1) {
    return refuse("out of memory");
  }
  // A code-signing leaf is no S/MIME signer, so the usual CMS purpose would refuse
  // it; the chain itself is what matters here.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
  if (X509_verify_cert(context.get()) == 1) {
    verified.anchored = true;
  } else {
    verified.anchorProblem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  }
  return {std::move(verified), {}};
}

}  // namespace vantorel::agent::identity
