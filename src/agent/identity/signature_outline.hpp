#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantorel::agent::identity {

// How many certificates and revocation lists a CMS SignedData carries, read from the
// outline of its DER encoding without decoding any of them.
struct SignatureOutline {
  std::size_t certificates = 0;
  std::size_t revocationLists = 0;
};

// The outline of a DER (definite-length) ContentInfo holding a SignedData: absent when
// the bytes are not laid out that way (another structure, an indefinite length), in
// which case only the full decoder can tell. Reads headers only; any bytes are safe.
std::optional<SignatureOutline> outlineSignedData(std::string_view der);

}  // namespace vantorel::agent::identity
