#pragma once

#include <filesystem>
#include <memory>

#include "sensors/smc_driver.hpp"

namespace vantorel::sensors::linux_backend {

// A virtual controller over hwmon under `root`/sys: "#KEY", "FNum", "F<i>Ac" from every
// chip's fans, and applesmc's labelled temperatures under their own key names.
// Null when the machine has neither a fan nor an applesmc chip.
std::unique_ptr<SMCDriver> openHwmonSMCDriver(const std::filesystem::path& root);

}  // namespace vantorel::sensors::linux_backend
