#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::sensors {

// One reading of the machine's temperatures (degrees Celsius) and fans.
// An absent temperature means "no reading", never zero.
struct MacSensors {
  std::int64_t version = 2;
  // Wall-clock time of the reading, at the clock's full precision.
  std::chrono::system_clock::time_point date{};
  std::optional<double> cpuCelsius;
  std::optional<double> cpuAverageCelsius;
  std::optional<double> gpuCelsius;
  std::optional<double> chipCelsius;
  std::optional<double> batteryCelsius;
  std::optional<double> ssdCelsius;
  // Whole revolutions per minute, in fan index order.
  std::vector<std::int64_t> fanRPM;

  // Field by field: dates exactly, temperatures numerically (a NaN equals nothing,
  // itself included, which the built-in double comparison already gives).
  friend bool operator==(const MacSensors&, const MacSensors&) = default;
};

// True when the record holds something worth sending: any of the CPU, GPU, chip,
// battery or SSD temperatures, or at least one fan. The CPU mean alone does not count.
bool hasAnyReading(const MacSensors& sensors);

}  // namespace vantorel::sensors
