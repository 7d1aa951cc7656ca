#pragma once

#include <string>

namespace vantorel::sensors {

// One temperature sensor as read: its name and degrees Celsius, unfiltered
// (may be any double, NaN included).
struct HIDTemperature {
  std::string name;
  double celsius = 0;

  friend bool operator==(const HIDTemperature&, const HIDTemperature&) = default;
};

}  // namespace vantorel::sensors
