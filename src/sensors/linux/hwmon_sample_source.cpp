/*
 * Keeps a list of devices found under the root and, on every copy, reads their temperature inputs
 * into services in degrees Celsius. Each copy first settles whether the class folders must be
 * listed and the devices found again, then walks the awake devices, and last turns to the thermal
 * zones if no name stood for the die. Both ways of finding devices end in startFrom, which keeps
 * the name cache parallel to the device list.
 */
#include "sensors/linux/hwmon_sample_source.hpp"

#include <algorithm>
#include <utility>

#include "sensors/linux/sample_naming.hpp"
#include "sensors/linux/sysfs_file.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

constexpr double millidegreesPerDegree = 1000;
constexpr double tenthsPerDegree = 10;

// The device path as the user knows it: without the root folder that stands for "/".
std::string pathUnderRoot(const std::string& root, const std::string& path) {
  // With root "/tmp/t", "/tmp/t/sys/devices/x" becomes "/sys/devices/x". For "/" the cut would
  // take the leading slash, hence the exception.
  if (root != "/" && path.starts_with(root)) {
    return path.substr(root.size());
  }
  return path;
}

}  // namespace

std::unique_ptr<HwmonSampleSource> HwmonSampleSource::open(
    const std::filesystem::path& root, std::shared_ptr<DeviceChangeWatch> watch) {
  auto discovery = discoverTree(root, true, watch.get());
  if (!discovery) {
    return nullptr;
  }
  return open(std::move(*discovery), std::move(watch));
}

std::unique_ptr<HwmonSampleSource> HwmonSampleSource::open(
    TreeDiscovery discovery, std::shared_ptr<DeviceChangeWatch> watch) {
  // A machine with only thermal zones still gets a source, with no devices of its own.
  if (!discovery.listing.hwmon && !discovery.listing.powerSupply &&
      !hasThermalClass(discovery.root)) {
    return nullptr;
  }
  std::unique_ptr<HwmonSampleSource> source(
      new HwmonSampleSource(std::move(discovery.root), std::move(watch), discovery.changeCount));
  // Stored along with the devices found from it, because copyServices compares later listings
  // against it to decide on a new discovery.
  source->listing_ = std::move(discovery.listing);
  source->startFrom(std::move(discovery.devices));
  return source;
}

void HwmonSampleSource::rediscover() {
  startFrom(discoverDevices(root_, listing_));
}

void HwmonSampleSource::startFrom(std::vector<SensorDevice> devices) {
  devices_ = std::move(devices);
  // Cached names go by device index, so none may outlive the old list; each entry is made again on
  // first use.
  names_.assign(devices_.size(), InputNames{});
  ++generation_;
  stale_ = false;
}

const HwmonSampleSource::InputNames& HwmonSampleSource::namesOf(std::size_t deviceIndex) {
  SensorDevice& device = devices_[deviceIndex];
  InputNames& names = names_[deviceIndex];
  if (names.made) {
    return names;
  }
  // Labels can still be unread here. copyServices calls this only after its sleep check, so they
  // are read from a device that is awake.
  if (!device.labelsRead) {
    readLabels(device);
  }
  if (device.kind == SensorDevice::Kind::powerSupply) {
    names.names.assign(device.temperatures.size(), batterySampleName(device.name));
  } else {
    std::vector<TemperatureLabel> labels;
    labels.reserve(device.temperatures.size());
    for (const auto& input : device.temperatures) {
      labels.push_back({.index = input.index, .label = input.label});
    }
    // Names are made from all labels of the chip together, and come back in input order, as
    // copyServices indexes them by input.
    names.names = hwmonSampleNames(device.name, labels);
    names.namesChip = std::ranges::any_of(names.names, namesChipSample);
  }
  names.origins.reserve(device.temperatures.size());
  for (const auto& input : device.temperatures) {
    names.origins.push_back(device.attributesVia + '/' + input.fileName);
  }
  names.made = true;
  return names;
}

std::optional<std::vector<TemperatureService>> HwmonSampleSource::copyServices() {
  // A listing that found neither folder is never kept: the next call lists again.
  const bool due = schedule_.listingDue();
  // The schedule was asked before this test, so its count is taken over even when stale_ or a
  // failed listing would force the listing anyway.
  if (due || stale_ || listingFailed_) {
    ClassListing listing = listClasses(root_, true);
    listingFailed_ = !listing.hwmon && !listing.powerSupply;
    if (listingFailed_) {
      // No chip to read, nor to own a thermal zone; found anew when the folders return.
      if (listing_.hwmon || listing_.powerSupply) {
        // Storing the empty listing makes a returning folder differ from it, which triggers the
        // discovery. It also keeps later failed calls from starting over each time.
        listing_ = std::move(listing);
        startFrom({});
      }
    } else if (stale_ || listing != listing_) {
      listing_ = std::move(listing);
      rediscover();
    }
  }

  std::vector<TemperatureService> services;
  suspended_.clear();
  bool chipNamed = false;
  for (std::size_t d = 0; d < devices_.size(); ++d) {
    const SensorDevice& device = devices_[d];
    // Tested before namesOf and readInput, so that neither labels nor values of a suspended device
    // are read.
    if (isAsleep(device)) {
      suspended_.push_back(device.name + " (" + pathUnderRoot(root_, device.devicePath) + ")");
      continue;
    }
    const InputNames& names = namesOf(d);
    chipNamed = chipNamed || names.namesChip;
    const bool battery = device.kind == SensorDevice::Kind::powerSupply;
    // A chip's 42500 gives 42.5 degrees, a battery's 312 gives 31.2.
    const double unitsPerDegree = battery ? tenthsPerDegree : millidegreesPerDegree;
    for (std::size_t i = 0; i < device.temperatures.size(); ++i) {
      TemperatureService service;
      service.product = names.names[i];
      service.origin = names.origins[i];
      // A device that went away leaves stale_ set: the devices are found again next time.
      const SysfsInteger value = readInput(device, device.temperatures[i], stale_);
      // The service is added even when the read failed, with its name and origin but no
      // temperature.
      if (value.ok()) {
        service.celsius = static_cast<double>(value.value) / unitsPerDegree;
      }
      services.push_back(std::move(service));
    }
  }
  // The thermal zones are looked at only where no chip names the die, so machines whose
  // chips do (every x86 one) never list their class.
  const bool zonesListed =
      !chipNamed && dieZones_.appendServices(services, due, generation_, devices_);
  // Zones alone are enough for a result; it is absent only when they could not be listed either.
  if (listingFailed_ && !zonesListed) {
    return std::nullopt;
  }
  return services;
}

std::unique_ptr<TemperatureSampleSource> openHwmonSampleSource(
    const std::filesystem::path& root, std::shared_ptr<DeviceChangeWatch> watch) {
  return HwmonSampleSource::open(root, std::move(watch));
}

}  // namespace vantorel::sensors::linux_backend
