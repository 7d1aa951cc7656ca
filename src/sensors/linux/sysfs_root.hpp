#pragma once

#include <filesystem>

namespace vantorel::sensors::linux_backend {

// The folder that stands for "/" when reading sysfs: $VANTOREL_SENSORS_SYSFS_ROOT when set
// and not empty (tests and demo trees), otherwise "/".
std::filesystem::path sysfsRoot();

}  // namespace vantorel::sensors::linux_backend
