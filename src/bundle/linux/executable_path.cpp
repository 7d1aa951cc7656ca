/*
 * Reads the /proc/self/exe link and turns a failed, empty or relative answer into an absent value
 * rather than an exception.
 */
#include "bundle/linux/executable_path.hpp"

#include <system_error>

namespace vantorel::bundle::linux_backend {

std::optional<std::filesystem::path> executablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty() || !path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace vantorel::bundle::linux_backend
