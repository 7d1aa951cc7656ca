#pragma once

#include <memory>

#include "sensors/linux/device_change_watch.hpp"

namespace vantorel::sensors::linux_backend {

// A watch on the kernel's device events for the hwmon, power_supply and thermal subsystems
// and for whole disks (block devices of type "disk"), as udev passes them on (sd-device's
// monitor): devices added, removed or moved count as changes, a "change" of an existing
// device (a battery's charge) does not. It is polled without waiting when changeCount is
// called, so it needs no thread; events lost to a full receive buffer, and any failure of
// the monitor, count as changes.
//
// Null when udev does not run (no `udevControl` socket; the monitor would then hear
// nothing, and devices coming would go unnoticed) or the monitor cannot be opened.
std::shared_ptr<DeviceChangeWatch> openUeventWatch(const char* udevControl = "/run/udev/control");

}  // namespace vantorel::sensors::linux_backend
