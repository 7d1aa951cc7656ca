#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::agent::identity {

// The certificates of PEM text, as DER: the base64 body of every "CERTIFICATE" (or the
// older "X509 CERTIFICATE") block whose bytes form one whole DER SEQUENCE. Plain text
// handling with no cryptography, so that reading the trust anchors needs no libcrypto;
// whether a certificate parses is settled when a chain is checked against it. Blocks of
// other kinds (keys, requests), blocks with headers and malformed ones are skipped.
std::vector<std::string> certificatesInPem(std::string_view pem);

}  // namespace vantorel::agent::identity
