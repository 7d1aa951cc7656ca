/*
 * Extracts certificates from PEM text in three steps: find a block between its BEGIN and END
 * markers, decode its base64 body, and check that the bytes have the outline of a certificate. A
 * block that fails a later step is dropped and the scan goes on behind it. Nothing here proves
 * that a certificate is valid or even parses.
 */
#include "agent/identity/pem_certificates.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel::agent::identity {
namespace {

constexpr std::string_view beginMarker = "-----BEGIN ";
constexpr std::string_view endMarker = "-----END ";
constexpr std::string_view dashes = "-----";

constexpr std::array<std::int8_t, 256> base64Values = [] {
  // Indexed by byte value; -1 marks whatever is outside the alphabet. Lookups cast to unsigned
  // char first, as a plain char may be negative.
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Standard base64 with padding; white space anywhere is ignored.
std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t padding = 0;
  std::size_t symbols = 0;
  for (const char c : text) {
    if (isSpace(c)) {
      continue;
    }
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    const std::int8_t value = base64Values[static_cast<unsigned char>(c)];
    if (value < 0 || padding > 0) {
      return std::nullopt;  // not base64, or data after the padding
    }
    ++symbols;
    // Six bits come in per symbol and a byte goes out once eight are held. For "TQ==", T is 19 and
    // Q is 16: bits become 19 * 64 + 16 = 1232 with 12 held, and 1232 >> 4 = 77 gives "M". The
    // four bits left over are dropped. Older bits shifted off the top have already been written
    // out.
    bits = (bits << 6U) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> static_cast<unsigned>(held)) & 0xffU);
    }
  }
  // Padding counts as symbols, so "TQ" without its "==" is refused, as is "====" for having too
  // much of it.
  if (symbols % 4 != 0 || padding > 2) {
    return std::nullopt;
  }
  return out;
}

// Whether `der` is exactly one DER SEQUENCE (definite length, at most four length bytes)
// that starts with another SEQUENCE: the outline of a certificate.
bool isOneSequence(std::string_view der) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(der[at]); };
  if (der.size() < 4 || byte(0) != 0x30) {
    return false;
  }
  std::size_t header = 2;
  std::size_t length = byte(1);
  // With the high bit set, the low seven bits tell how many length bytes follow. 30 82 01 0A reads
  // as two bytes, 0x010A = 266, so the header is 4 bytes and `der` must be exactly 270 long. A
  // count of zero would be the indefinite form, which DER forbids.
  if ((length & 0x80U) != 0) {
    const std::size_t count = length & 0x7fU;
    if (count == 0 || count > 4 || der.size() < 2 + count) {
      return false;
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8U) | byte(2 + i);
    }
    header += count;
  }
  return header + length == der.size() && header < der.size() && byte(header) == 0x30;
}

}  // namespace

std::vector<std::string> certificatesInPem(std::string_view pem) {
  std::vector<std::string> certificates;
  std::size_t at = 0;
  while ((at = pem.find(beginMarker, at)) != std::string_view::npos) {
    const std::size_t labelStart = at + beginMarker.size();
    const std::size_t labelEnd = pem.find(dashes, labelStart);
    if (labelEnd == std::string_view::npos) {
      break;
    }
    const std::string_view label = pem.substr(labelStart, labelEnd - labelStart);
    const std::size_t bodyStart = labelEnd + dashes.size();
    const std::string closing = std::string(endMarker) + std::string(label) + std::string(dashes);
    const std::size_t bodyEnd = pem.find(closing, bodyStart);
    if (bodyEnd == std::string_view::npos) {
      break;
    }
    // With no further BEGIN the search gives npos, which is never below `bodyEnd`, so the block is
    // taken as it stands.
    if (const std::size_t nested = pem.find(beginMarker, bodyStart); nested < bodyEnd) {
      at = nested;  // an unclosed block: the next one starts afresh
      continue;
    }
    at = bodyEnd + closing.size();
    if (label != "CERTIFICATE" && label != "X509 CERTIFICATE") {
      continue;
    }
    const std::string_view body = pem.substr(bodyStart, bodyEnd - bodyStart);
    if (body.find(':') != std::string_view::npos) {
      continue;  // headers: an encrypted or otherwise wrapped block
    }
    if (auto der = decodeBase64(body); der && isOneSequence(*der)) {
      certificates.push_back(std::move(*der));
    }
  }
  return certificates;
}

}  // namespace vantorel::agent::identity
