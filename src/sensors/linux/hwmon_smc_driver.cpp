#include "sensors/linux/hwmon_smc_driver.hpp"

namespace vantorel::sensors::linux_backend {

std::unique_ptr<SMCDriver> openHwmonSMCDriver(const std::filesystem::path&) {
  return nullptr;
}

}  // namespace vantorel::sensors::linux_backend
