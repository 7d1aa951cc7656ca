#include "sensors/sensor_reader.hpp"

#include "sensors/linux/device_change_watch.hpp"
#include "sensors/linux/disk_arrival_source.hpp"
#include "sensors/linux/hwmon_sample_source.hpp"
#include "sensors/linux/hwmon_smc_driver.hpp"
#include "sensors/linux/sata_disk_probe.hpp"
#include "sensors/linux/sysfs_root.hpp"
#include "sensors/linux/udisks_sample_source.hpp"
#include "sensors/linux/uevent_watch.hpp"
#include "sensors/sample_source_chain.hpp"
#include "sensors/sensor_selection.hpp"

namespace vantorel::sensors {
namespace {

std::vector<double> readKeys(SMCReader* smc, const std::optional<std::vector<std::string>>& keys) {
  std::vector<double> values;
  if (smc == nullptr || !keys) {
    return values;
  }
  for (const auto& key : *keys) {
    if (const auto value = smc->readValue(key)) {
      values.push_back(*value);
    }
  }
  return values;
}

// The drives that UDisks2 knows, when they belong with the tree read and the kernel lists
// a disk that UDisks2 may report a temperature of: a machine without one never talks to
// the system bus. A watched tree (the machine's own) looks again when a disk comes.
std::unique_ptr<TemperatureSampleSource> openDrives(
    const std::filesystem::path& root, const std::optional<std::string>& resolved,
    const std::shared_ptr<linux_backend::DeviceChangeWatch>& watch) {
  if (!resolved || !linux_backend::readsSystemBusDrives(root)) {
    return nullptr;
  }
  if (linux_backend::listsSolidStateATADrive(*resolved)) {
    return linux_backend::openUDisksSampleSource();
  }
  if (!watch) {
    return nullptr;
  }
  return std::make_unique<linux_backend::DiskArrivalSource>(
      watch, [resolved = *resolved] { return linux_backend::listsSolidStateATADrive(resolved); },
      [] { return linux_backend::openUDisksSampleSource(std::chrono::milliseconds(0)); });
}

// The hwmon sensors, then the drives; either may be missing.
std::unique_ptr<HIDTemperatureReader> openHID(
    std::optional<linux_backend::TreeDiscovery> tree,
    std::unique_ptr<TemperatureSampleSource> drives,
    const std::shared_ptr<linux_backend::DeviceChangeWatch>& watch) {
  std::vector<std::unique_ptr<TemperatureSampleSource>> sources;
  if (tree) {
    sources.push_back(linux_backend::HwmonSampleSource::open(std::move(*tree), watch));
  }
  sources.push_back(std::move(drives));
  auto source = chainSources(std::move(sources));
  if (!source) {
    return nullptr;
  }
  return std::make_unique<HIDTemperatureReader>(std::move(source));
}

std::unique_ptr<SMCReader> openSMC(std::optional<linux_backend::TreeDiscovery> tree,
                                   std::shared_ptr<linux_backend::DeviceChangeWatch> watch) {
  if (!tree) {
    return nullptr;
  }
  auto driver = linux_backend::HwmonSMCDriver::open(std::move(*tree), std::move(watch));
  if (!driver) {
    return nullptr;
  }
  return std::make_unique<SMCReader>(std::move(driver));
}

}  // namespace

const std::vector<std::string>& cpuKeyPrefixes() {
  static const std::vector<std::string> prefixes;
  return prefixes;
}

const std::vector<std::string>& gpuKeyPrefixes() {
  static const std::vector<std::string> prefixes;
  return prefixes;
}

namespace {

// The machine's own devices announce themselves; a fixture tree does not, so it is listed
// on every read.
std::shared_ptr<linux_backend::DeviceChangeWatch> watchFor(const std::filesystem::path& root) {
  const auto resolved = linux_backend::resolvedRoot(root);
  if (resolved && linux_backend::isMachineRoot(*resolved)) {
    return linux_backend::openUeventWatch();
  }
  return nullptr;
}

}  // namespace

SensorReader::SensorReader()
    : SensorReader(linux_backend::sysfsRoot(), watchFor(linux_backend::sysfsRoot())) {}

SensorReader::SensorReader(const std::filesystem::path& root,
                           std::shared_ptr<linux_backend::DeviceChangeWatch> watch) {
  // HID first, then the SMC, like every other construction of the reader. The watch is
  // polled before the first listing, so that a device that comes meanwhile is seen.
  std::shared_ptr<linux_backend::DeviceChangeWatch> shared;
  if (watch) {
    devices_ = std::make_shared<linux_backend::OncePerReadWatch>(std::move(watch));
    shared = devices_;
  }
  // One walk over the tree serves both sources.
  std::optional<linux_backend::TreeDiscovery> tree;
  std::optional<linux_backend::TreeDiscovery> hwmon;
  const auto resolved = linux_backend::resolvedRoot(root);
  if (resolved) {
    tree = linux_backend::discoverResolvedTree(*resolved, true, shared.get());
    hwmon = linux_backend::hwmonPart(*tree, linux_backend::HwmonSMCDriver::makesKeysOf);
  }
  hid_ = openHID(std::move(tree), openDrives(root, resolved, shared), shared);
  smc_ = openSMC(std::move(hwmon), std::move(shared));
  prefixes_ = {.cpu = cpuKeyPrefixes(), .gpu = gpuKeyPrefixes()};
}

SensorReader::SensorReader(std::unique_ptr<HIDTemperatureReader> hid,
                           std::unique_ptr<SMCReader> smc)
    : SensorReader(std::move(hid), std::move(smc),
                   {.cpu = cpuKeyPrefixes(), .gpu = gpuKeyPrefixes()}) {}

SensorReader::SensorReader(std::unique_ptr<HIDTemperatureReader> hid,
                           std::unique_ptr<SMCReader> smc, KeyPrefixes prefixes)
    : hid_(std::move(hid)), smc_(std::move(smc)), prefixes_(std::move(prefixes)) {}

MacSensors SensorReader::readSnapshot(std::chrono::system_clock::time_point date) {
  const std::lock_guard lock(mutex_);
  return readLocked(date);
}

MacSensors SensorReader::readLocked(std::chrono::system_clock::time_point date) {
  if (devices_) {
    devices_->poll();
  }
  // The order of device calls below is part of the contract: HID listing, key
  // discovery (once), CPU keys, GPU keys, then the battery fallback and the fans.
  const std::vector<HIDTemperature> samples =
      hid_ ? hid_->readAll() : std::vector<HIDTemperature>{};

  if (!cpuKeys_ && smc_ && !prefixes_.cpu.empty()) {
    cpuKeys_ = smc_->keysWithPrefixes(prefixes_.cpu);
    gpuKeys_ = smc_->keysWithPrefixes(prefixes_.gpu);
  }

  const bool hidBattery = batteryReading(samples, std::nullopt).has_value();
  const std::vector<double> cpuValues = readKeys(smc_.get(), cpuKeys_);
  const std::vector<double> gpuValues = readKeys(smc_.get(), gpuKeys_);

  std::optional<double> fallback;
  std::vector<double> fans;
  if (smc_) {
    if (!hidBattery) {
      fallback = smc_->readValue("TB0T");
    }
    fans = smc_->fanSpeeds();
  }

  const auto cpu = maxAndMean(cpuValues);
  const auto gpu = maxAndMean(gpuValues);

  MacSensors snapshot;
  snapshot.version = 2;
  snapshot.date = date;
  if (cpu) {
    snapshot.cpuCelsius = roundedToTenth(cpu->maximum);
    snapshot.cpuAverageCelsius = roundedToTenth(cpu->mean);
  }
  if (gpu) {
    snapshot.gpuCelsius = roundedToTenth(gpu->maximum);
  }
  snapshot.chipCelsius = roundedToTenth(hottestMatching(samples, "tdie"));
  snapshot.batteryCelsius = roundedToTenth(batteryReading(samples, fallback));
  snapshot.ssdCelsius = roundedToTenth(hottestMatching(samples, "nand"));
  snapshot.fanRPM = wholeRPMs(fans);
  return snapshot;
}

}  // namespace vantorel::sensors
