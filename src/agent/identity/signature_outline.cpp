#include "agent/identity/signature_outline.hpp"

#include <cstdint>

namespace vantorel::agent::identity {
namespace {

constexpr unsigned char sequenceTag = 0x30;
constexpr unsigned char setTag = 0x31;
constexpr unsigned char integerTag = 0x02;
constexpr unsigned char objectTag = 0x06;
// [0] and [1], constructed, context-specific.
constexpr unsigned char explicitZeroTag = 0xa0;
constexpr unsigned char explicitOneTag = 0xa1;

// One DER element: its tag and the bytes of its content.
struct Element {
  unsigned char tag = 0;
  std::string_view content;
};

// Takes the next element off the front of `bytes`; absent on anything but a
// low-numbered tag with a definite length that fits.
std::optional<Element> next(std::string_view& bytes) {
  if (bytes.size() < 2) {
    return std::nullopt;
  }
  const auto tag = static_cast<unsigned char>(bytes[0]);
  if ((tag & 0x1f) == 0x1f) {
    return std::nullopt;
  }
  const auto first = static_cast<unsigned char>(bytes[1]);
  std::size_t header = 2;
  std::uint64_t length = first;
  if ((first & 0x80) != 0) {
    const std::size_t octets = first & 0x7f;
    // 0x80 is BER's indefinite length; more than four octets is beyond any signature.
    if (octets == 0 || octets > 4 || bytes.size() < 2 + octets) {
      return std::nullopt;
    }
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) {
      length = (length << 8) | static_cast<unsigned char>(bytes[2 + i]);
    }
    header += octets;
  }
  if (length > bytes.size() - header) {
    return std::nullopt;
  }
  Element element{tag, bytes.substr(header, static_cast<std::size_t>(length))};
  bytes.remove_prefix(header + static_cast<std::size_t>(length));
  return element;
}

std::optional<Element> expect(std::string_view& bytes, unsigned char tag) {
  auto element = next(bytes);
  if (!element || element->tag != tag) {
    return std::nullopt;
  }
  return element;
}

// The number of elements in `content`; absent when one is malformed.
std::optional<std::size_t> countElements(std::string_view content) {
  std::size_t count = 0;
  while (!content.empty()) {
    if (!next(content)) {
      return std::nullopt;
    }
    ++count;
  }
  return count;
}

}  // namespace

std::optional<SignatureOutline> outlineSignedData(std::string_view der) {
  // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }
  auto outer = expect(der, sequenceTag);
  if (!outer || !der.empty()) {
    return std::nullopt;
  }
  std::string_view contentInfo = outer->content;
  auto wrapped =
      expect(contentInfo, objectTag) ? expect(contentInfo, explicitZeroTag) : std::nullopt;
  if (!wrapped) {
    return std::nullopt;
  }
  // SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo SEQUENCE,
  //   certificates [0] IMPLICIT OPTIONAL, crls [1] IMPLICIT OPTIONAL, signerInfos SET }
  std::string_view inner = wrapped->content;
  auto signedData = expect(inner, sequenceTag);
  if (!signedData) {
    return std::nullopt;
  }
  std::string_view fields = signedData->content;
  if (!expect(fields, integerTag) || !expect(fields, setTag) || !expect(fields, sequenceTag)) {
    return std::nullopt;
  }
  SignatureOutline outline;
  auto field = next(fields);
  if (field && field->tag == explicitZeroTag) {
    const auto count = countElements(field->content);
    if (!count) {
      return std::nullopt;
    }
    outline.certificates = *count;
    field = next(fields);
  }
  if (field && field->tag == explicitOneTag) {
    const auto count = countElements(field->content);
    if (!count) {
      return std::nullopt;
    }
    outline.revocationLists = *count;
    field = next(fields);
  }
  if (!field || field->tag != setTag) {
    return std::nullopt;
  }
  return outline;
}

}  // namespace vantorel::agent::identity
