#include "sensors/linux/hwmon_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

std::unique_ptr<TemperatureSampleSource> openHwmonSampleSource(const std::filesystem::path&) {
  return nullptr;
}

}  // namespace vantorel::sensors::linux_backend
