/*
 * Packs signed whole numbers into bytes and back, seven bits to a byte with the lowest group first
 * and the top bit marking that more follow. Decoding mirrors encoding step for step, so changing
 * one alone makes stored rows unreadable.
 */
#include "history/value_coding.hpp"

#include <cmath>

namespace vantorel::history {

std::string encodeIntegers(std::span<const std::int64_t> values) {
  std::string bytes;
  bytes.reserve(values.size() * 2);
  for (const std::int64_t value : values) {
    // Zigzag: small magnitudes of either sign get small codes.
    auto code = (static_cast<std::uint64_t>(value) << 1U) ^
                static_cast<std::uint64_t>(value >> 63);  // NOLINT(hicpp-signed-bitwise)
    // 300 has the zigzag code 600, written as 0xD8 (low bits 0x58 plus the marker) and then 0x04.
    while (code >= 0x80U) {
      bytes.push_back(static_cast<char>((code & 0x7FU) | 0x80U));
      code >>= 7U;
    }
    bytes.push_back(static_cast<char>(code));
  }
  return bytes;
}

std::optional<std::vector<std::int64_t>> decodeIntegers(std::string_view bytes) {
  std::vector<std::int64_t> values;
  std::uint64_t code = 0;
  unsigned shift = 0;
  for (const char byte : bytes) {
    const auto bits = static_cast<std::uint64_t>(static_cast<unsigned char>(byte));
    // The tenth byte lands at shift 63, where one bit of the 64 is left: a larger payload or an
    // eleventh byte is refused.
    if (shift > 63 || (shift == 63 && (bits & 0x7FU) > 1U)) {
      return std::nullopt;
    }
    code |= (bits & 0x7FU) << shift;
    if ((bits & 0x80U) != 0) {
      shift += 7;
      continue;
    }
    // Undoes the zigzag: code 4 gives 2 ^ 0 = 2, code 3 gives 1 ^ all ones = -2.
    values.push_back(static_cast<std::int64_t>((code >> 1U) ^ (~(code & 1U) + 1U)));
    code = 0;
    shift = 0;
  }
  if (shift != 0) {
    return std::nullopt;
  }
  return values;
}

std::int64_t toTenths(double celsius) {
  return std::llround(celsius * 10);
}

double fromTenths(std::int64_t tenths) {
  return static_cast<double>(tenths) / 10;
}

}  // namespace vantorel::history
