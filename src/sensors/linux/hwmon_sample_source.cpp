#include "sensors/linux/hwmon_sample_source.hpp"

#include <utility>

#include "sensors/linux/sample_naming.hpp"
#include "sensors/linux/sysfs_file.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

constexpr double millidegreesPerDegree = 1000;
constexpr double tenthsPerDegree = 10;

// The device path as the user knows it: without the root folder that stands for "/".
std::string pathUnderRoot(const std::string& root, const std::string& path) {
  if (root != "/" && path.starts_with(root)) {
    return path.substr(root.size());
  }
  return path;
}

}  // namespace

std::unique_ptr<HwmonSampleSource> HwmonSampleSource::open(const std::filesystem::path& root) {
  std::error_code error;
  auto canonicalRoot = std::filesystem::canonical(root, error);
  if (error) {
    return nullptr;
  }
  std::unique_ptr<HwmonSampleSource> source(new HwmonSampleSource(canonicalRoot.string()));
  const ClassListing listing = listClasses(source->root_, true);
  if (!listing.hwmon && !listing.powerSupply) {
    return nullptr;
  }
  source->listing_ = listing;
  source->devices_ = discoverDevices(source->root_, listing);
  source->stale_ = false;
  return source;
}

std::optional<std::vector<TemperatureService>> HwmonSampleSource::copyServices() {
  ClassListing listing = listClasses(root_, true);
  if (!listing.hwmon && !listing.powerSupply) {
    return std::nullopt;
  }
  if (stale_ || listing != listing_) {
    listing_ = std::move(listing);
    devices_ = discoverDevices(root_, listing_);
    stale_ = false;
  }

  std::vector<TemperatureService> services;
  suspended_.clear();
  for (auto& device : devices_) {
    if (isAsleep(device)) {
      suspended_.push_back(device.name + " (" + pathUnderRoot(root_, device.devicePath) + ")");
      continue;
    }
    if (!device.labelsRead) {
      readLabels(device);
    }
    const bool battery = device.kind == SensorDevice::Kind::powerSupply;
    const double unitsPerDegree = battery ? tenthsPerDegree : millidegreesPerDegree;
    for (const auto& input : device.temperatures) {
      TemperatureService service;
      service.product = battery ? batterySampleName(device.name)
                                : hwmonSampleName(device.name, input.label, input.index);
      // A device that went away leaves stale_ set: the devices are found again next time.
      const SysfsInteger value = readInput(device, input, stale_);
      if (value.ok()) {
        service.celsius = static_cast<double>(value.value) / unitsPerDegree;
      }
      services.push_back(std::move(service));
    }
  }
  return services;
}

std::unique_ptr<TemperatureSampleSource> openHwmonSampleSource(const std::filesystem::path& root) {
  return HwmonSampleSource::open(root);
}

}  // namespace vantorel::sensors::linux_backend
