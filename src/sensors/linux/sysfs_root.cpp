#include "sensors/linux/sysfs_root.hpp"

#include <cstdlib>

namespace vantorel::sensors::linux_backend {

std::filesystem::path sysfsRoot() {
  const char* root = std::getenv("VANTOREL_SENSORS_SYSFS_ROOT");
  if (root != nullptr && *root != '\0') {
    return root;
  }
  return "/";
}

bool readsSystemBusDrives(const std::filesystem::path& root, const char* systemBusAddress) {
  if (systemBusAddress != nullptr && *systemBusAddress != '\0') {
    return true;
  }
  return root.lexically_normal() == std::filesystem::path("/");
}

bool readsSystemBusDrives(const std::filesystem::path& root) {
  return readsSystemBusDrives(root, std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
}

}  // namespace vantorel::sensors::linux_backend
