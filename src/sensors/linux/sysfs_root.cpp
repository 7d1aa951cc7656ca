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

}  // namespace vantorel::sensors::linux_backend
