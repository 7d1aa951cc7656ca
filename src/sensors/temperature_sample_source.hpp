#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorel::sensors {

// What one temperature service offers: its product name and its current temperature
// in degrees Celsius, each absent when it could not be read; and where the value comes
// from, for people matching it with other tools ("hwmon4/temp1_input" under /sys/class,
// a D-Bus object), empty when the platform does not say.
struct TemperatureService {
  std::optional<std::string> product;
  std::optional<double> celsius;
  std::string origin;
};

// The platform's list of temperature services.
class TemperatureSampleSource {
 public:
  virtual ~TemperatureSampleSource() = default;

  // Every temperature service, listed anew on each call, in the platform's order.
  // Absent when the services cannot be listed at all.
  virtual std::optional<std::vector<TemperatureService>> copyServices() = 0;
};

}  // namespace vantorel::sensors
