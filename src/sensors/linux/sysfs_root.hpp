#pragma once

#include <filesystem>

namespace vantorel::sensors::linux_backend {

// The folder that stands for "/" when reading sysfs: $VANTOREL_SENSORS_SYSFS_ROOT when set
// and not empty (tests and demo trees), otherwise "/".
std::filesystem::path sysfsRoot();

// Whether the drives on the system bus belong with the sysfs tree under `root`. UDisks2
// reports this machine's drives, so they are mixed into a fixture tree's readings only
// when the bus was named on purpose (`systemBusAddress`, DBUS_SYSTEM_BUS_ADDRESS: a test's
// fake UDisks2); under the real root "/" they always are.
bool readsSystemBusDrives(const std::filesystem::path& root, const char* systemBusAddress);

// readsSystemBusDrives with $DBUS_SYSTEM_BUS_ADDRESS.
bool readsSystemBusDrives(const std::filesystem::path& root);

}  // namespace vantorel::sensors::linux_backend
