#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sensors/linux/device_change_watch.hpp"
#include "sensors/linux/sysfs_file.hpp"

namespace vantorel::sensors::linux_backend {

// One value file of a device: tempN_input / fanN_input of a hwmon chip, or a power
// supply's temp.
struct SysfsInput {
  int index = 0;                     // the N of tempN_input or fanN_input; 0 for a supply's temp
  std::string fileName;              // "temp1_input", in the device's folder
  std::string labelName;             // "temp1_label", empty when the chip has none
  std::optional<std::string> label;  // trimmed label text, once read; absent: none or unreadable
};

// A hwmon chip or a battery power supply, found under <root>/sys/class/{hwmon,power_supply}.
// Identified by its name and canonical device path, never by the class entry's number.
struct SensorDevice {
  enum class Kind : unsigned char { hwmon, powerSupply };

  Kind kind = Kind::hwmon;
  std::string entry;       // the class entry, "hwmon3" or "BAT0" (for messages only)
  std::string name;        // hwmon: the `name` attribute; power supply: the entry's name
  std::string devicePath;  // canonical path of `<entry>/device`, else of the entry itself
  std::string folder;      // canonical folder that holds the attributes
  // The attribute folder as a user reaches it from /sys/class, for messages: "hwmon3",
  // "hwmon3/device" (old-style drivers), "power_supply/BAT0".
  std::string attributesVia;
  // `<entry>/device/power/runtime_status`, read before every use of the device; empty when
  // the device has none, or reported "unsupported" (runtime PM disabled: it never sleeps).
  std::string runtimeStatusPath;
  FolderHandle folderHandle;             // `folder`, for reading the inputs
  FolderHandle deviceHandle;             // the device folder, when runtimeStatusPath is set
  bool labelsRead = false;               // labels are read the first time the device is seen awake
  std::vector<SysfsInput> temperatures;  // by index
  std::vector<SysfsInput> fans;          // by index
};

// The entry names of one sysfs class folder, sorted; absent when the folder cannot be
// listed. One pass over the folder, nothing read from the entries; names starting with a
// dot are left out (sysfs has none; fixture trees keep empty folders with them).
std::optional<std::vector<std::string>> listClassFolder(const std::string& folder);

// What the two class folders held at one moment; a change means devices came or went.
struct ClassListing {
  std::optional<std::vector<std::string>> hwmon;
  std::optional<std::vector<std::string>> powerSupply;

  friend bool operator==(const ClassListing&, const ClassListing&) = default;
};

// Lists <root>/sys/class/hwmon and, when `withPowerSupplies`, <root>/sys/class/power_supply.
ClassListing listClasses(const std::string& root, bool withPowerSupplies);

// Builds the devices of a listing: every hwmon chip (attributes in hwmonN, or in
// hwmonN/device for old-style drivers such as applesmc) and, when the listing has them,
// every power supply whose `type` is "Battery" and that has a `temp` file. Sorted by
// (devicePath, folder); inputs by index. Entries that cannot be resolved are skipped.
// Labels are read here for devices that are awake.
std::vector<SensorDevice> discoverDevices(const std::string& root, const ClassListing& listing);

// The same device with handles of its own (duplicated descriptors).
SensorDevice duplicateDevice(const SensorDevice& device);

// One discovery of a tree, as a source starts from it.
struct TreeDiscovery {
  std::string root;  // resolved (resolvedRoot)
  // The watch's change count taken before the folders were listed (0 without a watch): a
  // device that comes after it is counted as a change and listed on the next read.
  std::uint64_t changeCount = 0;
  ClassListing listing;
  std::vector<SensorDevice> devices;
};

// Resolves `root`, lists its class folders (power_supply only when `withPowerSupplies`)
// and discovers their devices; absent when the root does not exist.
std::optional<TreeDiscovery> discoverTree(const std::filesystem::path& root, bool withPowerSupplies,
                                          DeviceChangeWatch* watch);
// The same for a root that resolvedRoot gave.
TreeDiscovery discoverResolvedTree(std::string root, bool withPowerSupplies,
                                   DeviceChangeWatch* watch);

// The hwmon part of a discovery, as though taken without power supplies, with only the
// chips that `wanted` takes (a source that makes nothing of the others need not hold
// them); handles duplicated, so that both can be used apart. Spares a second walk over
// the tree where two sources start together.
TreeDiscovery hwmonPart(const TreeDiscovery& discovery, bool (*wanted)(const SensorDevice& chip));

// Reads one input of `device` through its folder handle. Sets `devicesChanged` when the
// file is missing because the device's folder is gone, or because a new folder now stands
// at its path (a device removed and added again): the devices need discovering anew.
SysfsInteger readInput(const SensorDevice& device, const SysfsInput& input, bool& devicesChanged);

// True when the device reports "suspended" or "suspending" in its runtime status: its
// files must not be read, since reading a sleeping device's sensor wakes it.
bool isAsleep(const SensorDevice& device);

// Reads the labels of a device that was asleep when it was discovered.
void readLabels(SensorDevice& device);

}  // namespace vantorel::sensors::linux_backend
