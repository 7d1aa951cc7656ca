/*
 * Turns key names into request blocks, sends them through the driver and decodes the answers. A
 * value takes two calls, key info for type and size and then the read, and both go through
 * callSMC, which folds the two kinds of failure into an absent result. Fan speeds and the key
 * listing build on readValue, first reading a count that bounds their loops.
 */
#include "sensors/smc_reader.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "sensors/smc_codes.hpp"

namespace vantorel::sensors {
namespace {

// Fan indexes therefore stop at 7 and their keys stay four characters long; packKeyCode would drop
// a fifth.
constexpr double maximumFans = 8;
constexpr double keyTableLimit = 20000;

}  // namespace

// The driver must not be null, since callSMC uses it without a check.
SMCReader::SMCReader(std::unique_ptr<SMCDriver> driver) : driver_(std::move(driver)) {}

std::optional<SMCCallBlock> SMCReader::callSMC(const SMCCallBlock& request) {
  SMCCallBlock response{};
  if (driver_->callStructMethod(smcSelector, request, response) != 0 || response.result != 0) {
    return std::nullopt;
  }
  return response;
}

std::optional<SMCReader::KeyInfo> SMCReader::keyInfo(std::string_view key) {
  SMCCallBlock request{};
  request.keyCode = packKeyCode(key);
  request.command = smcKeyInfo;
  const auto info = callSMC(request);
  if (!info) {
    return std::nullopt;
  }
  return KeyInfo{.typeName = unpackCode(info->dataType), .dataSize = info->dataSize};
}

std::optional<double> SMCReader::readValue(std::string_view key) {
  const auto info = keyInfo(key);
  if (!info) {
    return std::nullopt;
  }
  SMCCallBlock request{};
  request.keyCode = packKeyCode(key);
  request.dataSize = info->dataSize;
  request.command = smcReadValue;
  const auto value = callSMC(request);
  if (!value) {
    return std::nullopt;
  }
  // The reported size may exceed the 32 bytes of the answer, and taking a longer span would be
  // undefined.
  const std::size_t size = std::min<std::size_t>(info->dataSize, value->bytes.size());
  return decodeSMCValue(info->typeName, std::span(value->bytes).first(size));
}

std::vector<double> SMCReader::fanSpeeds() {
  const auto count = readValue("FNum");
  // NaN needs its own test: both comparisons are false for it, and it would reach the integer
  // conversion below.
  if (!count || std::isnan(*count) || *count < 1 || *count > maximumFans) {
    return {};
  }
  const auto fans = static_cast<int>(std::trunc(*count));
  std::vector<double> speeds;
  speeds.reserve(static_cast<std::size_t>(fans));
  for (int i = 0; i < fans; ++i) {
    // An unreadable fan leaves no gap, so a position in the result need not be the fan's index: if
    // fan 1 of 3 fails, fan 2 comes second.
    if (const auto speed = readValue(fanSpeedKey(static_cast<std::size_t>(i)))) {
      speeds.push_back(*speed);
    }
  }
  return speeds;
}

std::optional<std::string> SMCReader::keyName(std::uint32_t index) {
  SMCCallBlock request{};
  request.command = smcKeyAtIndex;
  request.keyIndex = index;
  const auto response = callSMC(request);
  if (!response) {
    return std::nullopt;
  }
  return unpackCode(response->keyCode);
}

std::vector<std::string> SMCReader::keysWithPrefixes(const std::vector<std::string>& prefixes) {
  const auto total = readValue("#KEY");
  if (!total || std::isnan(*total) || *total <= 0 || *total >= keyTableLimit) {
    return {};
  }
  const auto count = static_cast<std::uint32_t>(std::trunc(*total));
  std::vector<std::string> keys;
  for (std::uint32_t index = 0; index < count; ++index) {
    const auto key = keyName(index);
    // A failed index is skipped and does not end the walk, so later keys are still found.
    if (!key) {
      continue;
    }
    const bool wanted = std::ranges::any_of(
        prefixes, [&](const std::string& prefix) { return key->starts_with(prefix); });
    if (wanted) {
      keys.push_back(*key);
    }
  }
  return keys;
}

}  // namespace vantorel::sensors
