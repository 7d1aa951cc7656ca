/*
 * Turns one copy of a source's services into named samples: names are moved out of that copy, and
 * a service without a name or a temperature is passed over.
 */
#include "sensors/hid_temperature_reader.hpp"

namespace vantorel::sensors {

HIDTemperatureReader::HIDTemperatureReader(std::unique_ptr<TemperatureSampleSource> source)
    : source_(std::move(source)) {}

std::vector<HIDTemperature> HIDTemperatureReader::readAll() {
  // Dereferenced unchecked, so the reader needs a non-null source.
  auto services = source_->copyServices();
  if (!services) {
    return {};
  }
  std::vector<HIDTemperature> samples;
  samples.reserve(services->size());
  for (auto& service : *services) {
    if (!service.product || !service.celsius) {
      continue;
    }
    samples.push_back({.name = std::move(*service.product), .celsius = *service.celsius});
  }
  return samples;
}

}  // namespace vantorel::sensors
