#include "sensors/linux/hwmon_tree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>

#include "sensors/linux/sysfs_file.hpp"
#include "sensors/linux/sysfs_link.hpp"
#include "sensors/linux/sysfs_root.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

bool pathExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

bool existsAt(int folderFd, const char* name) {
  return ::faccessat(folderFd, name, F_OK, 0) == 0;
}

// The path of a file in the device's attribute folder, for when its handle cannot serve.
std::string pathIn(const SensorDevice& device, const std::string& name) {
  return device.folder + '/' + name;
}

// "<prefix><N><suffix>" with N a decimal number: N, else absent.
std::optional<int> numberedName(std::string_view name, std::string_view prefix,
                                std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// The device behind a class entry (`<entry>/device`), when there is one that exists.
struct DeviceLink {
  std::optional<std::string> path;  // resolved
  // `<entry>/device/power/runtime_status` (the entry as reached from its class folder),
  // to read before each use; empty when the device has none, or reports "unsupported":
  // runtime PM is disabled for it, so it is never suspended for as long as its driver
  // stays bound, and a rebinding makes a new class entry.
  std::string runtimeStatusPath;
  bool asleep = false;  // the runtime status said so when it was read here
};

bool isAsleepStatus(const std::optional<std::string>& status) {
  return status == "suspended" || status == "suspending";
}

DeviceLink deviceOf(const std::string& entryFolder, int entryFd, const std::string& classEntry) {
  DeviceLink link;
  auto path = linkedPath(entryFolder, entryFd, "device");
  if (!path) {
    return link;
  }
  SysfsStatus status = SysfsStatus::failed;
  const auto runtimeStatus = readSysfsTextAt(entryFd, "device/power/runtime_status", status);
  // A runtime status that is there, readable or not, proves the device; without one,
  // the link may dangle.
  if (status == SysfsStatus::missing && !existsAt(entryFd, "device")) {
    return link;
  }
  link.path = std::move(path);
  if (runtimeStatus && *runtimeStatus != "unsupported") {
    link.runtimeStatusPath = classEntry + "/device/power/runtime_status";
    link.asleep = isAsleepStatus(runtimeStatus);
  }
  return link;
}

// A class folder's entries in name order, from a handle opened for reading.
std::optional<std::vector<std::string>> sortedEntries(const FolderHandle& folder) {
  auto names = listFolder(folder);
  if (names) {
    std::ranges::sort(*names);
  }
  return names;
}

// The hwmon inputs of the device's attribute folder: tempN_input (with tempN_label when
// present), fanN_input.
void collectHwmonInputs(SensorDevice& device) {
  std::map<int, SysfsInput> temperatures;
  std::map<int, std::string> labels;
  std::map<int, SysfsInput> fans;
  // The handle was opened for reading and not listed yet: no second open.
  const auto names = listFolder(device.folderHandle);
  if (!names) {
    return;
  }
  for (const auto& name : *names) {
    if (const auto n = numberedName(name, "temp", "_input")) {
      temperatures[*n] = {.index = *n, .fileName = name};
    } else if (const auto label = numberedName(name, "temp", "_label")) {
      labels[*label] = name;
    } else if (const auto fan = numberedName(name, "fan", "_input")) {
      fans[*fan] = {.index = *fan, .fileName = name};
    }
  }
  device.temperatures.reserve(temperatures.size());
  device.fans.reserve(fans.size());
  for (auto& [index, input] : temperatures) {
    if (const auto label = labels.find(index); label != labels.end()) {
      input.labelName = label->second;
    }
    device.temperatures.push_back(std::move(input));
  }
  for (auto& [index, input] : fans) {
    device.fans.push_back(std::move(input));
  }
}

// The class entry `name` of `classFolder` (open as `classFd`), opened through its link:
// the folder's resolved path and a handle on it; absent for a dangling link.
std::optional<std::pair<std::string, FolderHandle>> openEntry(const std::string& classFolder,
                                                              int classFd,
                                                              const std::string& name) {
  auto handle = FolderHandle::listable(classFd, name.c_str());
  if (!handle.valid()) {
    return std::nullopt;
  }
  auto path = linkedPath(classFolder, classFd, name.c_str());
  if (!path) {
    return std::nullopt;
  }
  return std::pair{std::move(*path), std::move(handle)};
}

// A device as discovery found it, and whether it was asleep then.
struct Found {
  SensorDevice device;
  bool asleep = false;
};

std::optional<Found> hwmonChip(const std::string& classFolder, int classFd,
                               const std::string& entryName) {
  auto entry = openEntry(classFolder, classFd, entryName);
  if (!entry) {
    return std::nullopt;  // a dangling class link
  }
  auto& [entryFolder, entryHandle] = *entry;
  SensorDevice chip;
  chip.kind = SensorDevice::Kind::hwmon;
  chip.entry = entryName;
  DeviceLink device = deviceOf(entryFolder, entryHandle.fd(), classFolder + '/' + entryName);
  chip.devicePath = device.path.value_or(entryFolder);
  chip.runtimeStatusPath = std::move(device.runtimeStatusPath);
  // New-style drivers keep their attributes in hwmonN; old-style ones (applesmc) in
  // the device folder, which hwmonN/device reaches.
  SysfsStatus nameStatus = SysfsStatus::failed;
  auto name = readSysfsTextAt(entryHandle.fd(), "name", nameStatus);
  bool inDevice = false;
  if (nameStatus == SysfsStatus::missing && device.path) {
    name = readSysfsTextAt(entryHandle.fd(), "device/name", nameStatus);
    inDevice = nameStatus != SysfsStatus::missing;
  }
  chip.name = name.value_or(entryName);
  chip.folder = inDevice ? *device.path : entryFolder;
  chip.attributesVia = inDevice ? entryName + "/device" : entryName;
  if (inDevice) {
    chip.folderHandle = FolderHandle::listable(entryHandle.fd(), "device");
    if (!chip.runtimeStatusPath.empty()) {
      chip.deviceHandle = chip.folderHandle.duplicate();
    }
  } else {
    if (!chip.runtimeStatusPath.empty()) {
      chip.deviceHandle = FolderHandle(entryHandle.fd(), "device");
    }
    chip.folderHandle = std::move(entryHandle);
  }
  collectHwmonInputs(chip);
  return Found{.device = std::move(chip), .asleep = device.asleep};
}

std::optional<Found> batterySupply(const std::string& classFolder, int classFd,
                                   const std::string& entryName) {
  // Asked through the class folder, so that the supplies that are no battery with a
  // temperature (mains, USB-C ports, most peripherals) cost no opening of their own.
  if (readSysfsTextAt(classFd, (entryName + "/type").c_str()) != "Battery" ||
      !existsAt(classFd, (entryName + "/temp").c_str())) {
    return std::nullopt;
  }
  auto entry = openEntry(classFolder, classFd, entryName);
  if (!entry) {
    return std::nullopt;
  }
  auto& [folder, handle] = *entry;
  SensorDevice supply;
  supply.kind = SensorDevice::Kind::powerSupply;
  supply.entry = entryName;
  supply.name = entryName;
  supply.folder = folder;
  supply.attributesVia = "power_supply/" + entryName;
  DeviceLink device = deviceOf(folder, handle.fd(), classFolder + '/' + entryName);
  supply.devicePath = device.path.value_or(folder);
  supply.runtimeStatusPath = std::move(device.runtimeStatusPath);
  if (!supply.runtimeStatusPath.empty()) {
    supply.deviceHandle = FolderHandle(handle.fd(), "device");
  }
  supply.folderHandle = std::move(handle);
  supply.temperatures.push_back({.index = 0, .fileName = "temp"});
  return Found{.device = std::move(supply), .asleep = device.asleep};
}

// Discovers the devices of a listing through handles on the class folders (opened here
// where not given).
std::vector<SensorDevice> discoverIn(const std::string& root, const ClassListing& listing,
                                     const FolderHandle* hwmonFolder,
                                     const FolderHandle* powerSupplyFolder) {
  std::vector<Found> found;
  const auto discover = [&](const std::optional<std::vector<std::string>>& names,
                            const char* className, const FolderHandle* given, auto device) {
    if (!names || names->empty()) {
      return;
    }
    const std::string folder = classFolder(root, className);
    FolderHandle opened;
    if (given == nullptr || !given->valid()) {
      opened = FolderHandle(folder);
      given = &opened;
    }
    if (!given->valid()) {
      return;  // gone since it was listed
    }
    for (const auto& name : *names) {
      if (auto one = device(folder, given->fd(), name)) {
        found.push_back(std::move(*one));
      }
    }
  };
  found.reserve((listing.hwmon ? listing.hwmon->size() : 0) +
                (listing.powerSupply ? listing.powerSupply->size() : 0));
  discover(listing.hwmon, "hwmon", hwmonFolder, hwmonChip);
  discover(listing.powerSupply, "power_supply", powerSupplyFolder, batterySupply);
  std::ranges::sort(found, [](const Found& a, const Found& b) {
    return std::tie(a.device.devicePath, a.device.folder) <
           std::tie(b.device.devicePath, b.device.folder);
  });
  std::vector<SensorDevice> devices;
  devices.reserve(found.size());
  for (auto& [device, asleep] : found) {
    // The runtime status was read a moment ago; a device without one never sleeps.
    if (!asleep) {
      readLabels(device);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace

std::optional<std::vector<std::string>> listClassFolder(const std::string& folder) {
  return sortedEntries(FolderHandle::listable(AT_FDCWD, folder.c_str()));
}

ClassListing listClasses(const std::string& root, bool withPowerSupplies) {
  ClassListing listing;
  listing.hwmon = listClassFolder(classFolder(root, "hwmon"));
  if (withPowerSupplies) {
    listing.powerSupply = listClassFolder(classFolder(root, "power_supply"));
  }
  return listing;
}

std::vector<SensorDevice> discoverDevices(const std::string& root, const ClassListing& listing) {
  return discoverIn(root, listing, nullptr, nullptr);
}

SensorDevice duplicateDevice(const SensorDevice& device) {
  SensorDevice copy;
  copy.kind = device.kind;
  copy.entry = device.entry;
  copy.name = device.name;
  copy.devicePath = device.devicePath;
  copy.folder = device.folder;
  copy.attributesVia = device.attributesVia;
  copy.runtimeStatusPath = device.runtimeStatusPath;
  copy.folderHandle = device.folderHandle.duplicate();
  copy.deviceHandle = device.deviceHandle.duplicate();
  copy.labelsRead = device.labelsRead;
  copy.temperatures = device.temperatures;
  copy.fans = device.fans;
  return copy;
}

std::optional<TreeDiscovery> discoverTree(const std::filesystem::path& root, bool withPowerSupplies,
                                          DeviceChangeWatch* watch) {
  auto resolved = resolvedRoot(root);
  if (!resolved) {
    return std::nullopt;
  }
  return discoverResolvedTree(std::move(*resolved), withPowerSupplies, watch);
}

TreeDiscovery discoverResolvedTree(std::string root, bool withPowerSupplies,
                                   DeviceChangeWatch* watch) {
  TreeDiscovery discovery;
  discovery.root = std::move(root);
  discovery.changeCount = watch != nullptr ? watch->changeCount() : 0;
  // Each class folder opened once: listed, then the entries opened through it.
  const auto hwmon = FolderHandle::listable(AT_FDCWD, classFolder(discovery.root, "hwmon").c_str());
  discovery.listing.hwmon = sortedEntries(hwmon);
  FolderHandle powerSupply;
  if (withPowerSupplies) {
    powerSupply =
        FolderHandle::listable(AT_FDCWD, classFolder(discovery.root, "power_supply").c_str());
    discovery.listing.powerSupply = sortedEntries(powerSupply);
  }
  if (discovery.listing.hwmon || discovery.listing.powerSupply) {
    discovery.devices = discoverIn(discovery.root, discovery.listing, &hwmon, &powerSupply);
  }
  return discovery;
}

TreeDiscovery hwmonPart(const TreeDiscovery& discovery, bool (*wanted)(const SensorDevice& chip)) {
  TreeDiscovery part;
  part.root = discovery.root;
  part.changeCount = discovery.changeCount;
  part.listing.hwmon = discovery.listing.hwmon;
  for (const auto& device : discovery.devices) {
    if (device.kind == SensorDevice::Kind::hwmon && wanted(device)) {
      part.devices.push_back(duplicateDevice(device));
    }
  }
  return part;
}

SysfsInteger readInput(const SensorDevice& device, const SysfsInput& input, bool& devicesChanged) {
  const auto byPath = [&] { return readSysfsInteger(pathIn(device, input.fileName)); };
  const SysfsInteger value =
      device.folderHandle.valid()
          ? readSysfsIntegerAt(device.folderHandle.fd(), input.fileName.c_str())
          : byPath();
  if (value.status != SysfsStatus::missing) {
    return value;
  }
  // Missing through the handle: the folder may be gone, or replaced by a new one at the
  // same path; or only this file is a dangling link, which changes nothing.
  const SysfsInteger again = byPath();
  if (again.status != SysfsStatus::missing || !pathExists(device.folder)) {
    devicesChanged = true;
  }
  return again;
}

bool isAsleep(const SensorDevice& device) {
  if (device.runtimeStatusPath.empty()) {
    return false;
  }
  return isAsleepStatus(device.deviceHandle.valid()
                            ? readSysfsTextAt(device.deviceHandle.fd(), "power/runtime_status")
                            : readSysfsText(device.runtimeStatusPath));
}

void readLabels(SensorDevice& device) {
  for (auto& input : device.temperatures) {
    if (input.labelName.empty()) {
      continue;
    }
    // Through the folder's handle, by the file's name: no walk down the whole path.
    input.label = device.folderHandle.valid()
                      ? readSysfsTextAt(device.folderHandle.fd(), input.labelName.c_str())
                      : readSysfsText(pathIn(device, input.labelName));
    if (input.label && input.label->empty()) {
      input.label.reset();
    }
  }
  device.labelsRead = true;
}

}  // namespace vantorel::sensors::linux_backend
