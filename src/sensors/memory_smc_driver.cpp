/*
 * Answers controller requests from an ordered map that the setters fill with encoded bytes.
 * callStructMethod finds an entry by the request's unpacked key, or by position for command 8. A
 * refused selector is the one non-zero return; a missing key or unknown command returns 0 and puts
 * the failure in output.result, so callers have to check both.
 */
#include "sensors/memory_smc_driver.hpp"

#include <algorithm>
#include <bit>
#include <iterator>

#include "sensors/smc_codes.hpp"

namespace vantorel::sensors {
namespace {

// The controller's "key not found" answer.
constexpr std::uint8_t resultKeyNotFound = 0x84;
// The user client rejects unknown selectors outright.
constexpr int callRejected = -1;

}  // namespace

void MemorySMCDriver::set(const std::string& key, Entry entry) {
  table_[key] = std::move(entry);
}

void MemorySMCDriver::setFloat(const std::string& key, float value) {
  // The shifts work on the float's bit pattern, so the byte order does not depend on the host:
  // 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
  const auto raw = std::bit_cast<std::uint32_t>(value);
  set(key, {"flt ",
            {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
             static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)}});
}

void MemorySMCDriver::setUInt8(const std::string& key, std::uint8_t value) {
  set(key, {"ui8 ", {value}});
}

void MemorySMCDriver::setUInt32(const std::string& key, std::uint32_t value) {
  set(key, {"ui32",
            {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}});
}

void MemorySMCDriver::erase(const std::string& key) {
  table_.erase(key);
}

int MemorySMCDriver::callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                                      SMCCallBlock& output) {
  if (selector != smcSelector) {
    return callRejected;
  }
  const std::string key = input.command == smcKeyAtIndex ? "" : unpackCode(input.keyCode);
  // Recorded before the lookup, so requests that end in an error result are in the log too.
  calls_.push_back({.command = input.command, .key = key, .keyIndex = input.keyIndex});
  // Clears whatever the caller left in the block. The input is still read below, so the two must
  // be separate blocks.
  output = SMCCallBlock{};
  switch (input.command) {
    case smcKeyAtIndex: {
      if (input.keyIndex >= table_.size()) {
        output.result = resultKeyNotFound;
        return 0;
      }
      const auto it = std::next(table_.begin(), static_cast<std::ptrdiff_t>(input.keyIndex));
      output.keyCode = packKeyCode(it->first);
      return 0;
    }
    case smcKeyInfo:
    case smcReadValue: {
      const auto it = table_.find(key);
      // A key marked as failing still answers key info; its value read alone is refused.
      if (it == table_.end() || (input.command == smcReadValue && failing_.contains(key))) {
        output.result = resultKeyNotFound;
        return 0;
      }
      output.keyCode = input.keyCode;
      if (input.command == smcKeyInfo) {
        output.dataSize = static_cast<std::uint32_t>(it->second.bytes.size());
        output.dataType = packKeyCode(it->second.typeName);
      } else {
        // Values longer than the 32-byte answer are cut here, while key info still reports their
        // full size.
        const std::size_t n = std::min(it->second.bytes.size(), output.bytes.size());
        std::copy_n(it->second.bytes.begin(), n, output.bytes.begin());
      }
      return 0;
    }
    default:
      output.result = resultKeyNotFound;
      return 0;
  }
}

}  // namespace vantorel::sensors
