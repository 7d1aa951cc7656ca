#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensors/linux/hwmon_tree.hpp"
#include "sensors/linux/sysfs_file.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

// A thermal zone of the CPU or SoC die that is read on its own.
struct DieZone {
  int number = 0;       // the N of thermal_zoneN
  std::string entry;    // "thermal_zone3"
  std::string type;     // its `type`, "cpu-thermal"
  std::string name;     // the sample name, thermalZoneSampleName of the type
  std::string origin;   // "thermal_zone3/temp"
  FolderHandle handle;  // the zone's folder, for reading `temp`
};

// Whether <root>/sys/class/thermal exists (`root` resolved).
bool hasThermalClass(const std::string& root);

// The zones among `entries` (of <root>/sys/class/thermal) whose type is the die
// (isDieThermalName), by zone number; a zone that has an hwmon chip of its own (one of
// `devices` is the zone's device) is left out, since that chip reads the same sensor.
std::vector<DieZone> findDieZones(const std::string& root, const std::vector<std::string>& entries,
                                  const std::vector<SensorDevice>& devices);

// The die's thermal zones under <root>/sys/class/thermal (millidegrees in `temp`), for
// machines where no hwmon chip names the die (NVIDIA Jetsons keep CPU and GPU in thermal
// zones only). Nothing is looked at until the first call, so machines whose hwmon chips
// name the die never list the class. Not safe for concurrent use.
class DieThermalZones {
 public:
  explicit DieThermalZones(std::string root) : root_(std::move(root)) {}

  // Appends one service per die zone, named by thermalZoneSampleName and read anew, as
  // "thermal_zoneN/temp". The class folder is listed again when `listingDue` (a device
  // came or went, or always without a watch), and the zones found again when its entries
  // changed, a zone's folder went away, or the hwmon chips were found again (`devices`
  // stands for its `generation`; a zone may have gained or lost a chip of its own). A
  // class folder that was missing is looked for again only with a new generation. False
  // when the class folder cannot be listed.
  bool appendServices(std::vector<TemperatureService>& services, bool listingDue,
                      std::uint64_t generation, const std::vector<SensorDevice>& devices);

 private:
  std::string root_;
  bool looked_ = false;
  std::uint64_t generation_ = 0;
  std::optional<std::vector<std::string>> listing_;
  std::vector<DieZone> zones_;
  bool stale_ = false;
};

}  // namespace vantorel::sensors::linux_backend
