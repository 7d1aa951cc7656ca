#pragma once

#include <filesystem>
#include <memory>

#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

// Temperature services from hwmon chips and battery power supplies under `root`/sys.
// Null when neither /sys/class/hwmon nor /sys/class/power_supply exists.
std::unique_ptr<TemperatureSampleSource> openHwmonSampleSource(const std::filesystem::path& root);

}  // namespace vantorel::sensors::linux_backend
