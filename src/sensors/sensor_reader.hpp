#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sensors/hid_temperature_reader.hpp"
#include "sensors/mac_sensors.hpp"
#include "sensors/smc_reader.hpp"

namespace vantorel::sensors {

namespace linux_backend {
class DeviceChangeWatch;
class OncePerReadWatch;
}  // namespace linux_backend

// SMC key prefixes that name CPU and GPU temperature keys. Both built-in lists are
// empty, so key discovery never runs with them; set up once, never released.
const std::vector<std::string>& cpuKeyPrefixes();
const std::vector<std::string>& gpuKeyPrefixes();

struct KeyPrefixes {
  std::vector<std::string> cpu;
  std::vector<std::string> gpu;
};

// Turns the two hardware sources into snapshots, one read at a time. One per process;
// safe to call from any thread (calls wait their turn).
class SensorReader {
 public:
  // Opens both sources on the machine's sysfs (or the tree that
  // VANTOREL_SENSORS_SYSFS_ROOT names), the temperatures with the drives that UDisks2
  // reports on the system bus (waiting a quarter of a second at most) when the tree's
  // kernel lists a SATA disk that does not rotate; either may be missing.
  // On the machine's own tree the reader watches udev's device events and lists the class
  // folders only when a hwmon chip, power supply or thermal zone came or went.
  SensorReader();

  // Opens both sources on `root` (a folder standing for "/"), told by `watch` when devices
  // came or went (polled once at the start of each read); without a watch the class
  // folders are listed on every read, as for any tree other than the machine's own, and
  // the disks are looked at only here (a one-shot read needs no more). With one, a SATA
  // disk that comes later brings the UDisks2 drives in.
  SensorReader(const std::filesystem::path& root,
               std::shared_ptr<linux_backend::DeviceChangeWatch> watch);

  // Over given sources (absent ones stay absent) and, for tests, other key prefixes.
  SensorReader(std::unique_ptr<HIDTemperatureReader> hid, std::unique_ptr<SMCReader> smc);
  SensorReader(std::unique_ptr<HIDTemperatureReader> hid, std::unique_ptr<SMCReader> smc,
               KeyPrefixes prefixes);

  SensorReader(const SensorReader&) = delete;
  SensorReader& operator=(const SensorReader&) = delete;

  // A snapshot stamped with `date`; never fails, whatever cannot be read is absent.
  MacSensors readSnapshot(std::chrono::system_clock::time_point date);

  bool hasHID() const { return hid_ != nullptr; }
  bool hasSMC() const { return smc_ != nullptr; }

 private:
  MacSensors readLocked(std::chrono::system_clock::time_point date);

  std::mutex mutex_;
  std::unique_ptr<HIDTemperatureReader> hid_;
  std::unique_ptr<SMCReader> smc_;
  KeyPrefixes prefixes_;
  std::optional<std::vector<std::string>> cpuKeys_;
  std::optional<std::vector<std::string>> gpuKeys_;
  // Polled at the start of each read, for both sources; null where none was opened.
  std::shared_ptr<linux_backend::OncePerReadWatch> devices_;
};

}  // namespace vantorel::sensors
