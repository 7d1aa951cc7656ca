#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::sensors {

// Folds the first four bytes of `key` (fewer when shorter) into a code, first byte most
// significant: "TB0T" -> 0x54423054, "AB" -> 0x4142. Constant-evaluated, so that fixed
// codes cost no initialisation at start.
constexpr std::uint32_t packKeyCode(std::string_view key) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < key.size() && i < 4; ++i) {
    code = code << 8 | static_cast<std::uint8_t>(key[i]);
  }
  return code;
}

// The four bytes of `code`, most significant first, as UTF-8 text; invalid sequences
// become U+FFFD and zero bytes stay as NUL characters.
std::string unpackCode(std::uint32_t code);

// The key of fan `index`'s actual speed: 0 -> "F0Ac", 7 -> "F7Ac".
std::string fanSpeedKey(std::size_t index);

// Decodes a value by its four-character type name ("flt ", "sp78", "fpe2", "ui8 ",
// "ui16", "ui32"). Absent for any other type or when there are too few bytes.
std::optional<double> decodeSMCValue(std::string_view typeName,
                                     std::span<const std::uint8_t> bytes);

}  // namespace vantorel::sensors
