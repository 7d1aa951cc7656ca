#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::sensors::linux_backend {

// The folder that stands for "/" when reading sysfs: $VANTOREL_SENSORS_SYSFS_ROOT when set
// and not empty (tests and demo trees), otherwise "/".
std::filesystem::path sysfsRoot();

// Whether the drives on the system bus belong with the sysfs tree under `root`. UDisks2
// reports this machine's drives, so they are mixed into a fixture tree's readings only
// when the bus was named on purpose (`systemBusAddress`, DBUS_SYSTEM_BUS_ADDRESS: a test's
// fake UDisks2); under the real root "/" they always are.
bool readsSystemBusDrives(const std::filesystem::path& root, const char* systemBusAddress);

// `root` as an absolute path without links, "." or "..", the way device paths under it are
// spelled; absent when it does not exist. "/" costs nothing; any other folder one open and
// one readlink of its descriptor, not a lookup per component.
std::optional<std::string> resolvedRoot(const std::filesystem::path& root);

// Whether `root` (as resolvedRoot gives it) is the machine's own "/".
inline bool isMachineRoot(const std::string& root) {
  return root == "/";
}

// <root>/sys/class/<className>, joined as std::filesystem::path joins the parts (no slash
// doubled after a root that ends in one), without building a path object per part.
std::string classFolder(const std::string& root, std::string_view className);

// readsSystemBusDrives with $DBUS_SYSTEM_BUS_ADDRESS.
bool readsSystemBusDrives(const std::filesystem::path& root);

}  // namespace vantorel::sensors::linux_backend
