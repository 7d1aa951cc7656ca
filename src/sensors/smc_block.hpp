#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel::sensors {

// The 80-byte parameter block exchanged with the controller, in host byte order.
// The same layout is the request and the response; every byte a request does not set
// is zero.
struct SMCCallBlock {
  std::uint32_t keyCode = 0;  // packKeyCode of the key; command 8's answer
  std::array<std::uint8_t, 24> reserved0{};
  std::uint32_t dataSize = 0;  // command 9's answer; command 5's request
  std::uint32_t dataType = 0;  // command 9's answer, packed like a key
  std::array<std::uint8_t, 4> reserved1{};
  std::uint8_t result = 0;  // 0 = success
  std::uint8_t reserved2 = 0;
  std::uint8_t command = 0;
  std::uint8_t reserved3 = 0;
  std::uint32_t keyIndex = 0;            // command 8's request
  std::array<std::uint8_t, 32> bytes{};  // command 5's answer

  friend bool operator==(const SMCCallBlock&, const SMCCallBlock&) = default;
};

static_assert(sizeof(SMCCallBlock) == 80);
static_assert(offsetof(SMCCallBlock, keyCode) == 0);
static_assert(offsetof(SMCCallBlock, dataSize) == 28);
static_assert(offsetof(SMCCallBlock, dataType) == 32);
static_assert(offsetof(SMCCallBlock, result) == 40);
static_assert(offsetof(SMCCallBlock, command) == 42);
static_assert(offsetof(SMCCallBlock, keyIndex) == 44);
static_assert(offsetof(SMCCallBlock, bytes) == 48);

// The struct-method selector that carries every command.
inline constexpr std::uint32_t smcSelector = 2;

enum SMCCommand : std::uint8_t {
  smcReadValue = 5,
  smcKeyAtIndex = 8,
  smcKeyInfo = 9,
};

}  // namespace vantorel::sensors
