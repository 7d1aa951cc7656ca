#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sensors/hid_temperature.hpp"

namespace vantorel::sensors {

struct MaxAndMean {
  double maximum = 0;
  double mean = 0;
};

// Over the finite values within 1...130 °C (inclusive), in list order: the largest and
// the arithmetic mean. Absent when none qualifies.
std::optional<MaxAndMean> maxAndMean(const std::vector<double>& celsius);

// The largest temperature among samples whose lowercased name contains `fragment`
// (itself lowercase) and whose value is finite within -20...130 °C inclusive.
std::optional<double> hottestMatching(const std::vector<HIDTemperature>& samples,
                                      std::string_view fragment);

// The hottest "gas gauge battery" sample; otherwise `fallback` when it is finite within
// -20...130 °C; otherwise absent.
std::optional<double> batteryReading(const std::vector<HIDTemperature>& samples,
                                     std::optional<double> fallback);

// Fan speeds that are finite within 0...20000 rpm, rounded to whole rpm with halves away
// from zero, in list order.
std::vector<std::int64_t> wholeRPMs(const std::vector<double>& rpm);

// x rounded to one decimal, halves away from zero (round(x * 10) / 10).
std::optional<double> roundedToTenth(std::optional<double> x);

}  // namespace vantorel::sensors
