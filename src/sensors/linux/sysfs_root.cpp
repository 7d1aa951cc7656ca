#include "sensors/linux/sysfs_root.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>

#include "sensors/linux/sysfs_link.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

// Whether `root` spells "/" ("/", "//", "/tmp/.."), as its lexically_normal() would say,
// without building a path object per component.
bool spellsMachineRoot(const std::filesystem::path& root) {
  const std::string& text = root.native();
  return text.starts_with('/') && normalized(text) == "/";
}

}  // namespace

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
  return spellsMachineRoot(root);
}

std::optional<std::string> resolvedRoot(const std::filesystem::path& root) {
  if (spellsMachineRoot(root)) {
    return "/";
  }
  const int fd = ::open(root.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  // The kernel keeps the resolved path of every open file; /proc shows it.
  std::array<char, PATH_MAX> resolved;  // only the bytes readlink wrote are read
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), resolved.data(), resolved.size());
  ::close(fd);
  if (n > 0 && static_cast<std::size_t>(n) < resolved.size() && resolved[0] == '/') {
    return std::string(resolved.data(), static_cast<std::size_t>(n));
  }
  // No /proc (or a name it cannot show): the C library resolves it a component at a time.
  const std::unique_ptr<char, decltype(&std::free)> walked(::realpath(root.c_str(), nullptr),
                                                           &std::free);
  if (!walked) {
    return std::nullopt;
  }
  return std::string(walked.get());
}

std::string classFolder(const std::string& root, std::string_view className) {
  constexpr std::string_view classes = "sys/class/";
  std::string folder;
  folder.reserve(root.size() + 1 + classes.size() + className.size());
  folder = root;
  if (!folder.empty() && folder.back() != '/') {
    folder += '/';
  }
  folder.append(classes).append(className);
  return folder;
}

bool readsSystemBusDrives(const std::filesystem::path& root) {
  return readsSystemBusDrives(root, std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
}

}  // namespace vantorel::sensors::linux_backend
