#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sensors/linux/device_change_watch.hpp"
#include "sensors/linux/hwmon_tree.hpp"
#include "sensors/linux/thermal_zones.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

// Temperature services from hwmon chips and battery power supplies under `root`/sys:
//   /sys/class/hwmon/hwmonN/tempM_input       millidegrees Celsius
//   /sys/class/power_supply/<supply>/temp     tenths of a degree (supplies of type Battery)
// named by hwmonSampleNames and batterySampleName, ordered by device path, then index;
// then, only on a read where none of these names the die (namesChipSample), the die's
// thermal zones that have no hwmon chip of their own (DieThermalZones):
//   /sys/class/thermal/thermal_zoneN/temp     millidegrees Celsius
// The files found are kept between calls and their values read anew on every call; the
// class folders are listed again when `watch` counts a device that came or went (on every
// call without a watch), and the devices found again when the entries changed or a
// device's folder disappeared. Not safe for concurrent use.
class HwmonSampleSource : public TemperatureSampleSource {
 public:
  // Null when none of <root>/sys/class/hwmon, power_supply and thermal exists.
  static std::unique_ptr<HwmonSampleSource> open(
      const std::filesystem::path& root, std::shared_ptr<DeviceChangeWatch> watch = nullptr);
  // From a discovery taken with power supplies and the same watch (discoverTree).
  static std::unique_ptr<HwmonSampleSource> open(TreeDiscovery discovery,
                                                 std::shared_ptr<DeviceChangeWatch> watch);

  // One service per input of every device that is awake; a value that cannot be read
  // (EIO, ENODATA, EAGAIN, EACCES, ENXIO, text, a vanished file) leaves `celsius` absent.
  // Runtime-suspended devices are not read and contribute no service. Absent when no
  // class folder can be listed.
  std::optional<std::vector<TemperatureService>> copyServices() override;

  // The devices that the last copyServices left alone because they were runtime-suspended,
  // as "<name> (<device path under the root>)".
  const std::vector<std::string>& suspendedDevices() const { return suspended_; }

 private:
  HwmonSampleSource(std::string root, std::shared_ptr<DeviceChangeWatch> watch,
                    std::uint64_t changeCount)
      : root_(std::move(root)), schedule_(std::move(watch), changeCount), dieZones_(root_) {}

  // The sample names and origins of one device's inputs, made once its labels are read.
  struct InputNames {
    bool made = false;
    bool namesChip = false;  // one of the names feeds the chip temperature
    std::vector<std::string> names;
    std::vector<std::string> origins;
  };

  void rediscover();
  void startFrom(std::vector<SensorDevice> devices);
  const InputNames& namesOf(std::size_t deviceIndex);

  std::string root_;
  ListingSchedule schedule_;
  ClassListing listing_;
  std::vector<SensorDevice> devices_;
  std::vector<InputNames> names_;  // by index of devices_
  std::uint64_t generation_ = 0;   // counts the times devices_ was found
  DieThermalZones dieZones_;
  bool stale_ = true;
  bool listingFailed_ = false;  // neither folder could be listed last time
  std::vector<std::string> suspended_;
};

// The same source behind the port; null as for HwmonSampleSource::open.
std::unique_ptr<TemperatureSampleSource> openHwmonSampleSource(
    const std::filesystem::path& root, std::shared_ptr<DeviceChangeWatch> watch = nullptr);

}  // namespace vantorel::sensors::linux_backend
