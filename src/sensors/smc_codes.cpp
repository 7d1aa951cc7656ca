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

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when invalid.
std::size_t validSequenceLength(const std::array<std::uint8_t, 4>& bytes, std::size_t i) {
  const std::uint8_t lead = bytes[i];
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[i + k] & 0xC0) != 0x80) {
      return 0;
    }
    value = value << 6 | (bytes[i + k] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::uint32_t packKeyCode(std::string_view key) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < key.size() && i < 4; ++i) {
    code = code << 8 | static_cast<std::uint8_t>(key[i]);
  }
  return code;
}

std::string unpackCode(std::uint32_t code) {
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
      static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = validSequenceLength(bytes, i);
    if (length == 0) {
      appendReplacement(text);
      ++i;
      continue;
    }
    text.append(reinterpret_cast<const char*>(&bytes[i]), length);
    i += length;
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
