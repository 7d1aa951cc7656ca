#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/smc_block.hpp"
#include "sensors/smc_driver.hpp"

namespace vantorel::sensors {

// Reads keys, fan speeds and the key table of the System Management Controller through
// a driver. Not safe for concurrent use: its owner serialises calls.
class SMCReader {
 public:
  // Takes an open connection; a reader exists only when the controller was opened.
  explicit SMCReader(std::unique_ptr<SMCDriver> driver);

  // One driver call; absent when the call or the controller's `result` fails.
  std::optional<SMCCallBlock> callSMC(const SMCCallBlock& request);

  // Key info, then read; the value decoded by its type. Absent on any failure.
  std::optional<double> readValue(std::string_view key);

  // Raw actual speed of each fan that could be read ("F<i>Ac" for i < "FNum"),
  // in fan index order; empty when "FNum" is absent or outside 1...8.
  std::vector<double> fanSpeeds();

  // The key at `index` of the controller's key table.
  std::optional<std::string> keyName(std::uint32_t index);

  // Every key of the table (walked in full, "#KEY" below 20000) that starts with at
  // least one of `prefixes`, once each, in table order.
  std::vector<std::string> keysWithPrefixes(const std::vector<std::string>& prefixes);

  // Type name and size of a key, from command 9; for listing tools.
  struct KeyInfo {
    std::string typeName;
    std::uint32_t dataSize = 0;
  };
  std::optional<KeyInfo> keyInfo(std::string_view key);

 private:
  std::unique_ptr<SMCDriver> driver_;
};

}  // namespace vantorel::sensors
