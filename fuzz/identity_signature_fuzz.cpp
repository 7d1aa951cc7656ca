// `.codesign` files: any bytes go through the CMS reader and the statement decoder
// without a crash or a leak; nothing random may come out verified and anchored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/identity/signature_reader.hpp"
#include "agent/identity/signing_statement.hpp"
#include "agent/identity/trust_anchors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel::agent::identity;
  // No anchors: a chain can then never be anchored, whatever the input claims.
  static const TrustAnchors anchors;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const SignatureCheck check = verifySignature(bytes, anchors);
  if (check.signature && check.signature->anchored) {
    std::abort();
  }
  (void)decodeStatement(bytes);
  return 0;
}
