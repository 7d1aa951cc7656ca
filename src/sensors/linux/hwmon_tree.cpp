#include "sensors/linux/hwmon_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>

#include "sensors/linux/sysfs_file.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> canonicalPath(const fs::path& path) {
  std::error_code error;
  auto resolved = fs::canonical(path, error);
  if (error) {
    return std::nullopt;
  }
  return resolved.string();
}

bool pathExists(const fs::path& path) {
  return ::access(path.c_str(), F_OK) == 0;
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

// The runtime status file to read before each use, or empty when none needs reading.
// "unsupported" means runtime PM is disabled for the device: it is never suspended for
// as long as its driver stays bound, and a rebinding makes a new hwmon entry.
std::string dynamicRuntimeStatus(const fs::path& entry) {
  const fs::path path = entry / "device" / "power" / "runtime_status";
  const auto status = readSysfsText(path.string());
  if (!status || *status == "unsupported") {
    return {};
  }
  return path.string();
}

// The hwmon inputs in `folder`: tempN_input (with tempN_label when present), fanN_input.
void collectHwmonInputs(const fs::path& folder, SensorDevice& device) {
  std::map<int, SysfsInput> temperatures;
  std::map<int, SysfsInput> fans;
  std::map<int, std::string> labels;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (const auto n = numberedName(name, "temp", "_input")) {
      temperatures[*n] = {.index = *n, .fileName = name, .valuePath = it->path().string()};
    } else if (const auto label = numberedName(name, "temp", "_label")) {
      labels[*label] = it->path().string();
    } else if (const auto fan = numberedName(name, "fan", "_input")) {
      fans[*fan] = {.index = *fan, .fileName = name, .valuePath = it->path().string()};
    }
  }
  for (auto& [index, input] : temperatures) {
    if (const auto label = labels.find(index); label != labels.end()) {
      input.labelPath = label->second;
    }
    device.temperatures.push_back(std::move(input));
  }
  for (auto& [index, input] : fans) {
    device.fans.push_back(std::move(input));
  }
}

std::optional<SensorDevice> hwmonChip(const fs::path& entry, const std::string& entryName) {
  const auto entryFolder = canonicalPath(entry);
  if (!entryFolder) {
    return std::nullopt;  // a dangling class link
  }
  SensorDevice chip;
  chip.kind = SensorDevice::Kind::hwmon;
  chip.entry = entryName;
  const auto deviceFolder = canonicalPath(entry / "device");
  chip.devicePath = deviceFolder.value_or(*entryFolder);
  // New-style drivers keep their attributes in hwmonN; old-style ones (applesmc) in
  // the device folder, which hwmonN/device reaches.
  chip.folder = *entryFolder;
  if (!pathExists(entry / "name") && deviceFolder && pathExists(fs::path(*deviceFolder) / "name")) {
    chip.folder = *deviceFolder;
  }
  chip.attributesVia = chip.folder == *entryFolder ? entryName : entryName + "/device";
  chip.name = readSysfsText((fs::path(chip.folder) / "name").string()).value_or(entryName);
  chip.runtimeStatusPath = dynamicRuntimeStatus(entry);
  chip.folderHandle = FolderHandle(chip.folder);
  if (!chip.runtimeStatusPath.empty()) {
    chip.deviceHandle = FolderHandle(chip.devicePath);
  }
  collectHwmonInputs(chip.folder, chip);
  return chip;
}

std::optional<SensorDevice> batterySupply(const fs::path& entry, const std::string& entryName) {
  const auto folder = canonicalPath(entry);
  if (!folder) {
    return std::nullopt;
  }
  if (readSysfsText((entry / "type").string()) != "Battery" || !pathExists(entry / "temp")) {
    return std::nullopt;
  }
  SensorDevice supply;
  supply.kind = SensorDevice::Kind::powerSupply;
  supply.entry = entryName;
  supply.name = entryName;
  supply.folder = *folder;
  supply.attributesVia = "power_supply/" + entryName;
  supply.devicePath = canonicalPath(entry / "device").value_or(*folder);
  supply.runtimeStatusPath = dynamicRuntimeStatus(entry);
  supply.folderHandle = FolderHandle(supply.folder);
  if (!supply.runtimeStatusPath.empty()) {
    supply.deviceHandle = FolderHandle(supply.devicePath);
  }
  supply.temperatures.push_back(
      {.index = 0, .fileName = "temp", .valuePath = (fs::path(*folder) / "temp").string()});
  return supply;
}

}  // namespace

std::optional<std::vector<std::string>> listClassFolder(const std::string& folder) {
  // open + getdents64 + close: opendir/readdir would add an fstat and a second getdents64
  // that only says "end", on every snapshot. Both kernfs and disk file systems fill the
  // buffer until the folder ends or the next entry does not fit, so a buffer with room to
  // spare holds the whole folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  constexpr std::size_t roomForAnEntry = 512;
  std::array<char, 16384> buffer{};
  std::vector<std::string> names;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ok = errno == EINTR;
      if (ok) {
        continue;
      }
      break;
    }
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t at = 0; at + offsetof(dirent64, d_name) < size;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer.data() + at + offsetof(dirent64, d_reclen), sizeof length);
      if (length == 0 || at + length > size) {
        break;
      }
      const char* name = buffer.data() + at + offsetof(dirent64, d_name);
      const std::string_view entry(name, ::strnlen(name, length - offsetof(dirent64, d_name)));
      // Sysfs class folders hold no hidden entries; skipping them also skips ".", "..".
      if (!entry.starts_with('.')) {
        names.emplace_back(entry);
      }
      at += length;
    }
    if (size == 0 || size + roomForAnEntry < buffer.size()) {
      break;
    }
  }
  ::close(fd);
  if (!ok) {
    return std::nullopt;
  }
  std::ranges::sort(names);
  return names;
}

ClassListing listClasses(const std::string& root, bool withPowerSupplies) {
  const fs::path classes = fs::path(root) / "sys" / "class";
  ClassListing listing;
  listing.hwmon = listClassFolder((classes / "hwmon").string());
  if (withPowerSupplies) {
    listing.powerSupply = listClassFolder((classes / "power_supply").string());
  }
  return listing;
}

std::vector<SensorDevice> discoverDevices(const std::string& root, const ClassListing& listing) {
  const fs::path classes = fs::path(root) / "sys" / "class";
  std::vector<SensorDevice> devices;
  if (listing.hwmon) {
    for (const auto& name : *listing.hwmon) {
      if (auto chip = hwmonChip(classes / "hwmon" / name, name)) {
        devices.push_back(std::move(*chip));
      }
    }
  }
  if (listing.powerSupply) {
    for (const auto& name : *listing.powerSupply) {
      if (auto supply = batterySupply(classes / "power_supply" / name, name)) {
        devices.push_back(std::move(*supply));
      }
    }
  }
  std::ranges::sort(devices, [](const SensorDevice& a, const SensorDevice& b) {
    return std::tie(a.devicePath, a.folder) < std::tie(b.devicePath, b.folder);
  });
  for (auto& device : devices) {
    if (!isAsleep(device)) {
      readLabels(device);
    }
  }
  return devices;
}

SysfsInteger readInput(const SensorDevice& device, const SysfsInput& input, bool& devicesChanged) {
  const SysfsInteger value =
      device.folderHandle.valid()
          ? readSysfsIntegerAt(device.folderHandle.fd(), input.fileName.c_str())
          : readSysfsInteger(input.valuePath);
  if (value.status != SysfsStatus::missing) {
    return value;
  }
  // Missing through the handle: the folder may be gone, or replaced by a new one at the
  // same path; or only this file is a dangling link, which changes nothing.
  const SysfsInteger again = readSysfsInteger(input.valuePath);
  if (again.status != SysfsStatus::missing || !pathExists(device.folder)) {
    devicesChanged = true;
  }
  return again;
}

bool isAsleep(const SensorDevice& device) {
  if (device.runtimeStatusPath.empty()) {
    return false;
  }
  const auto status = device.deviceHandle.valid()
                          ? readSysfsTextAt(device.deviceHandle.fd(), "power/runtime_status")
                          : readSysfsText(device.runtimeStatusPath);
  return status == "suspended" || status == "suspending";
}

void readLabels(SensorDevice& device) {
  for (auto& input : device.temperatures) {
    if (!input.labelPath.empty()) {
      input.label = readSysfsText(input.labelPath);
      if (input.label && input.label->empty()) {
        input.label.reset();
      }
    }
  }
  device.labelsRead = true;
}

}  // namespace vantorel::sensors::linux_backend
