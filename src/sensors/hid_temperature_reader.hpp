#pragma once

#include <memory>
#include <vector>

#include "sensors/hid_temperature.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors {

// Lists the named temperature samples that a source publishes.
class HIDTemperatureReader {
 public:
  explicit HIDTemperatureReader(std::unique_ptr<TemperatureSampleSource> source);

  // One sample per service that has both a name and a temperature, in the source's
  // order; nothing filtered or deduplicated. Empty when the services cannot be listed.
  std::vector<HIDTemperature> readAll();

 private:
  std::unique_ptr<TemperatureSampleSource> source_;
};

}  // namespace vantorel::sensors
