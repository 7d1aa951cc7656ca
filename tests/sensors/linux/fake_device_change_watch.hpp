#pragma once

#include <cstdint>

#include "sensors/linux/device_change_watch.hpp"

namespace vantorel::sensors::linux_backend::testing {

// A device watch that counts a change when the test says a device came or went.
class FakeDeviceChangeWatch : public DeviceChangeWatch {
 public:
  std::uint64_t changeCount() override {
    ++polls;
    return changes;
  }

  void deviceCameOrWent() { ++changes; }

  std::uint64_t changes = 0;
  int polls = 0;
};

}  // namespace vantorel::sensors::linux_backend::testing
