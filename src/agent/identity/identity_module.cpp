// The identity module: the programs' cryptography, loaded only while a command or a
// client check needs it.

#include <openssl/crypto.h>

#include "agent/identity/identity_module_entry.hpp"
#include "agent/identity/openssl_identity_crypto.hpp"

namespace vantorel::agent::identity {
namespace {

// Each call leaves no OpenSSL state behind on the calling thread: the threads outlive
// the module, and whatever a thread still held when it is unloaded would be lost.
class ModuleCrypto final : public IdentityCrypto {
 public:
  std::vector<std::string> certificatesInPem(std::string_view pem) const override {
    const ThreadStop stop;
    return crypto_.certificatesInPem(pem);
  }
  SignatureCheck verifySignature(std::string_view der, const TrustAnchors& anchors) const override {
    const ThreadStop stop;
    return crypto_.verifySignature(der, anchors);
  }
  std::optional<Sha256Digest> sha256OfFile(int fd, std::uint64_t limit) const override {
    const ThreadStop stop;
    return crypto_.sha256OfFile(fd, limit);
  }
  std::string signExecutable(const SigningRequest& request) const override {
    const ThreadStop stop;
    return crypto_.signExecutable(request);
  }

 private:
  struct ThreadStop {
    ThreadStop() = default;
    ThreadStop(const ThreadStop&) = delete;
    ThreadStop& operator=(const ThreadStop&) = delete;
    ~ThreadStop() { OPENSSL_thread_stop(); }
  };
  OpenSslIdentityCrypto crypto_;
};

#ifdef VANTOREL_IDENTITY_STATIC_CRYPTO
// With libcrypto linked into the module, its whole state goes with the module: no exit
// handler of its own (it would outlive the code it calls), no configuration file (which
// could load providers linked against the shared libcrypto), and a clean-up when the
// module is unloaded.
__attribute__((constructor)) void initialiseCrypto() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}
__attribute__((destructor)) void releaseCrypto() {
  OPENSSL_cleanup();
}
#endif

}  // namespace
}  // namespace vantorel::agent::identity

extern "C" __attribute__((visibility("default"))) const vantorel::agent::identity::IdentityCrypto*
vantorel_identity_crypto_1() {
  static const vantorel::agent::identity::ModuleCrypto crypto;
  return &crypto;
}
