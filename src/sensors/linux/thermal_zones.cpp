/*
 * Finds the thermal zones that stand for the die and turns them into temperature services.
 * appendServices caches the class listing and the zones with their open folders, so an ordinary
 * call only reads one "temp" per zone. A new generation, a changed listing or a zone found missing
 * in an earlier call makes findDieZones build the zones afresh.
 */
#include "sensors/linux/thermal_zones.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "sensors/linux/sample_naming.hpp"
#include "sensors/linux/sysfs_link.hpp"
#include "sensors/linux/sysfs_root.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

constexpr double millidegreesPerDegree = 1000;
constexpr std::string_view zonePrefix = "thermal_zone";

// N of "thermal_zoneN"; absent for the class's other entries (cooling_deviceN).
std::optional<int> zoneNumber(std::string_view entry) {
  // The bare prefix without a number is refused too.
  if (!entry.starts_with(zonePrefix) || entry.size() == zonePrefix.size()) {
    return std::nullopt;
  }
  const std::string_view digits = entry.substr(zonePrefix.size());
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole rest must be a number that fits an int: "thermal_zone12" gives 12, "thermal_zone3x"
  // is refused. from_chars accepts a minus sign, hence the check for negative values.
  if (error != std::errc{} || end != digits.data() + digits.size() || number < 0) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

bool hasThermalClass(const std::string& root) {
  return ::access(classFolder(root, "thermal").c_str(), F_OK) == 0;
}

std::vector<DieZone> findDieZones(const std::string& root, const std::vector<std::string>& entries,
                                  const std::vector<SensorDevice>& devices) {
  std::vector<DieZone> zones;
  const std::string folder = classFolder(root, "thermal");
  const FolderHandle classHandle(folder);
  if (!classHandle.valid()) {
    return zones;
  }
  for (const auto& entry : entries) {
    const auto number = zoneNumber(entry);
    if (!number) {
      continue;
    }
    FolderHandle handle(classHandle.fd(), entry.c_str());
    if (!handle.valid()) {
      continue;  // a dangling class link
    }
    auto type = readSysfsTextAt(handle.fd(), "type");
    if (!type || !isDieThermalName(*type)) {
      continue;
    }
    // The kernel registers a zone's hwmon chip as a child of the zone, so the chip's
    // device is the zone's folder.
    const auto path = linkedPath(folder, classHandle.fd(), entry.c_str());
    // Compares resolved paths as text. When the link cannot be read, the zone counts as having no
    // chip and is kept.
    const bool hasChip =
        path && std::ranges::any_of(devices, [&](const SensorDevice& device) {
          return device.kind == SensorDevice::Kind::hwmon && device.devicePath == *path;
        });
    if (hasChip) {
      continue;
    }
    zones.push_back({.number = *number,
                     .entry = entry,
                     .type = *type,
                     .name = thermalZoneSampleName(*type),
                     .origin = entry + "/temp",
                     .handle = std::move(handle)});
  }
  // The listing comes in file system order; sorting by number puts zone 2 before zone 10, which
  // sorting by name would not.
  std::ranges::sort(zones, {}, &DieZone::number);
  return zones;
}

bool DieThermalZones::appendServices(std::vector<TemperatureService>& services, bool listingDue,
                                     std::uint64_t generation,
                                     const std::vector<SensorDevice>& devices) {
  // looked_ is needed because generation_ starts at 0: a first call with generation 0 would
  // otherwise pass for already looked at.
  const bool newGeneration = !looked_ || generation != generation_;
  // A missing class folder is a kernel without thermal zones: it is not looked for on
  // every read.
  const bool relist = newGeneration || (listing_ && (listingDue || stale_));
  if (relist) {
    auto listing = listClassFolder(classFolder(root_, "thermal"));
    // An unchanged listing keeps the zones and their open folders. stale_ forces a rebuild even
    // then, since a zone may have come back under the same name while the old handle still stands
    // for the folder that went away.
    if (newGeneration || stale_ || listing != listing_) {
      zones_ = listing ? findDieZones(root_, *listing, devices) : std::vector<DieZone>{};
      stale_ = false;
    }
    // Stored only after the comparison above. An absent listing is stored as well, which stops
    // further listing until the generation changes.
    listing_ = std::move(listing);
    looked_ = true;
    generation_ = generation;
  }
  if (!listing_) {
    return false;
  }
  for (const auto& zone : zones_) {
    TemperatureService service;
    service.product = zone.name;
    service.origin = zone.origin;
    const SysfsInteger value = readSysfsIntegerAt(zone.handle.fd(), "temp");
    // A failed read still yields a service, only without a temperature set here. Failures other
    // than a missing file leave the zone as it is, to be read again on the next call. A text of
    // 45000 gives 45 degrees.
    if (value.ok()) {
      service.celsius = static_cast<double>(value.value) / millidegreesPerDegree;
    } else if (value.status == SysfsStatus::missing) {
      stale_ = true;  // the zone went away: found again next time
    }
    services.push_back(std::move(service));
  }
  return true;
}

}  // namespace vantorel::sensors::linux_backend
