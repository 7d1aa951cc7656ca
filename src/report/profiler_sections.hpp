#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::report {

// What the report's handlers read of a profiler output, and nothing else: per section
// its data type and its entries, and of each entry only the members some handler looks
// at. Every text member holds the value trimmed as cleanText does (absent when the key
// is missing, its value is not text or is only white space); a list member holds the
// dictionaries of an array all of whose elements are dictionaries, and is empty for any
// other value. When a key occurs twice in a dictionary, its last value counts.

// One element of a display list ("spdisplays_ndrvs").
struct DisplayMembers {
  std::optional<std::string> displayType;     // spdisplays_display_type
  std::optional<std::string> connectionType;  // spdisplays_connection_type
  std::optional<std::string> name;            // _name
  std::optional<std::string> pixels;          // _spdisplays_pixels
};

// One element of an NVMe controller's drive list ("_items").
struct DriveMembers {
  // size_in_bytes when it holds a number: an integer's value, or a real's when it is a
  // whole number in range; absent for anything else, text included.
  std::optional<std::int64_t> sizeInBytes;
  std::optional<std::string> deviceModel;     // device_model
  std::optional<std::string> name;            // _name
  std::optional<std::string> smartStatus;     // smart_status
  std::optional<std::string> detachable;      // detachable_drive
  std::optional<std::string> removableMedia;  // removable_media
};

// One element of a Wi-Fi interface list ("spairport_airport_interfaces").
struct InterfaceMembers {
  std::optional<std::string> supportedModes;  // spairport_supported_phymodes
};

// The dictionary under "sppower_battery_health_info".
struct BatteryHealthMembers {
  std::optional<std::string> health;  // sppower_battery_health
};

// One entry of a section's "_items", with the members of every handler, since a
// section's data type may come after its entries.
struct EntryMembers {
  std::optional<std::string> machineName;           // machine_name
  std::optional<std::string> machineModel;          // machine_model
  std::optional<std::string> modelNumber;           // model_number
  std::optional<std::string> chipType;              // chip_type
  std::optional<std::string> activationLockStatus;  // activation_lock_status
  std::optional<std::string> deviceType;            // sppci_device_type
  std::optional<std::string> cores;                 // sppci_cores
  std::vector<DisplayMembers> displays;             // spdisplays_ndrvs
  std::vector<DriveMembers> drives;                 // _items
  std::vector<InterfaceMembers> interfaces;         // spairport_airport_interfaces
  // Present when sppower_battery_health_info holds a dictionary.
  std::optional<BatteryHealthMembers> batteryHealthInfo;
};

// One dictionary of the root array.
struct ProfilerSection {
  // _dataType when it holds text, exactly as written (not trimmed).
  std::optional<std::string> dataType;
  // _items; an entry without any member a handler reads is held as null, so that the
  // many entries of sections nobody reads cost next to nothing.
  std::vector<std::unique_ptr<EntryMembers>> entries;
};

}  // namespace vantorel::report
