#include "sensors/smc_codes.hpp"

#include <array>
#include <bit>

namespace vantorel::sensors {
namespace {

std::uint32_t bigEndian16(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) << 8 | b[1];
}

void appendReplacement(std::string& out) {
  out += "\xEF\xBF\xBD";
}

// The well-formed UTF-8 sequence starting at bytes[i]: its length, and whether it is
// complete. An ill-formed one is replaced as a whole: the lead byte and the continuation
// bytes that fit it so far (the maximal subpart, as every standard UTF-8 decoder does),
// so a truncated sequence gives one replacement character, not one per byte.
struct Sequence {
  std::size_t length = 1;
  bool valid = false;
};

Sequence sequenceAt(const std::array<std::uint8_t, 4>& bytes, std::size_t i) {
  const std::uint8_t lead = bytes[i];
  std::size_t length = 0;
  // The range of the second byte, which rules out overlong forms, surrogates and code
  // points beyond U+10FFFF; later bytes are plain continuation bytes.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead < 0x80) {
    return {.length = 1, .valid = true};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {.length = 1, .valid = false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    const bool fits = i + k < bytes.size() && bytes[i + k] >= (k == 1 ? low : 0x80) &&
                      bytes[i + k] <= (k == 1 ? high : 0xBF);
    if (!fits) {
      return {.length = k, .valid = false};
    }
  }
  return {.length = length, .valid = true};
}

}  // namespace

std::string fanSpeedKey(std::size_t index) {
  // Appended piece by piece: GCC 12 misreads `"F" + std::to_string(i)` (an insert at the
  // front) as an overlapping copy and warns with -Wrestrict in optimised builds.
  std::string key = "F";
  key += std::to_string(index);
  key += "Ac";
  return key;
}

std::string unpackCode(std::uint32_t code) {
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
      static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequenceAt(bytes, i);
    if (sequence.valid) {
      text.append(reinterpret_cast<const char*>(&bytes[i]), sequence.length);
    } else {
      appendReplacement(text);
    }
    i += sequence.length;
  }
  return text;
}

std::optional<double> decodeSMCValue(std::string_view typeName, std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (typeName == "flt ") {
    if (n < 4) {
      return std::nullopt;
    }
    const std::uint32_t raw =
        static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return static_cast<double>(std::bit_cast<float>(raw));
  }
  if (typeName == "sp78") {
    if (n < 2) {
      return std::nullopt;
    }
    const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(bigEndian16(b)));
    return static_cast<double>(raw) / 256.0;
  }
  if (typeName == "fpe2") {
    if (n < 2) {
      return std::nullopt;
    }
    return static_cast<double>(bigEndian16(b)) * 0.25;
  }
  if (typeName == "ui8 ") {
    if (n < 1) {
      return std::nullopt;
    }
    return static_cast<double>(b[0]);
  }
  if (typeName == "ui16") {
    if (n < 2) {
      return std::nullopt;
    }
    return static_cast<double>(bigEndian16(b));
  }
  if (typeName == "ui32") {
    if (n < 4) {
      return std::nullopt;
    }
    const std::uint32_t raw = static_cast<std::uint32_t>(b[0]) << 24 |
                              static_cast<std::uint32_t>(b[1]) << 16 |
                              static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    return static_cast<double>(raw);
  }
  return std::nullopt;
}

}  // namespace vantorel::sensors
