/*
 * Turns parsed profiler sections into one HardwareReport. Sections are handled in output order,
 * and each is dispatched on its data type to a handler that writes into the shared report.
 * Displays and drives accumulate across sections, the first positive core count stays, and a later
 * Wi-Fi or battery reading replaces an earlier one. Display and drive handlers move strings out of
 * the sections, so an entry can be read only once.
 */
#include "report/profiler_output.hpp"

#include <optional>
#include <string>

#include "report/profiler_text.hpp"
#include "report/profiler_xml_reader.hpp"

namespace vantorel::report {
namespace {

bool is(const std::optional<std::string>& text, std::string_view expected) {
  return text && *text == expected;
}

void readHardwareItem(HardwareReport& report, const EntryMembers& entry) {
  report.modelName = entry.machineName;
  report.modelIdentifier = entry.machineModel;
  report.modelNumber = entry.modelNumber;
  report.chip = entry.chipType;
  // Any other status text, or none, leaves the report's value as it was.
  if (is(entry.activationLockStatus, "activation_lock_enabled")) {
    report.activationLock = true;
  } else if (is(entry.activationLockStatus, "activation_lock_disabled")) {
    report.activationLock = false;
  }
}

Display readDisplay(DisplayMembers& members) {
  static constexpr std::string_view typePrefix = "spdisplays_";
  Display display;
  if (members.displayType) {
    std::string& kind = *members.displayType;
    if (kind.starts_with(typePrefix)) {
      kind.erase(0, typePrefix.size());
    }
    display.kind = std::move(kind);
  }
  // Tests the kind after its prefix is gone: "spdisplays_built-in-x" has become "built-in-x" and
  // counts as built in even without an internal connection type.
  display.builtIn = is(members.connectionType, "spdisplays_internal") ||
                    (display.kind && display.kind->starts_with("built-in"));
  display.name = std::move(members.name).value_or(std::string());
  display.pixels = std::move(members.pixels);
  return display;
}

void readDisplaysItems(HardwareReport& report, EntryMembers& entry) {
  // The first graphics processor that states a positive core count decides.
  if (!report.gpuCores && is(entry.deviceType, "spdisplays_gpu") && entry.cores) {
    const auto count = parseDecimalInteger(*entry.cores);
    // A count that is zero, negative or not a number leaves gpuCores empty, so a later entry can
    // still supply it.
    if (count && *count > 0) {
      report.gpuCores = count;
    }
  }
  for (DisplayMembers& display : entry.displays) {
    report.displays.push_back(readDisplay(display));
  }
}

Drive readDrive(DriveMembers& members) {
  Drive drive;
  // A size of zero or less is treated as unknown and stays absent.
  if (members.sizeInBytes && *members.sizeInBytes >= 1) {
    drive.bytes = members.sizeInBytes;
  }
  // The name stands in only when there is no device model; with neither, the model is an empty
  // string.
  drive.model =
      std::move(members.deviceModel ? members.deviceModel : members.name).value_or(std::string());
  drive.smart = std::move(members.smartStatus);
  // Needs an explicit "no" for detachable: a missing value there means not built in, while missing
  // removable media does not count against the drive.
  drive.builtIn = is(members.detachable, "no") && !is(members.removableMedia, "yes");
  return drive;
}

// Stops at the first interface that lists its modes, even when it supports no
// standard worth naming; true when one did.
bool readAirPortItem(HardwareReport& report, const EntryMembers& entry) {
  for (const InterfaceMembers& interface : entry.interfaces) {
    if (interface.supportedModes) {
      // Modes without a known standard store an absent value, which also clears what an earlier
      // section left.
      const auto standard = newestWifiStandard(*interface.supportedModes);
      report.wifiStandard =
          standard ? std::optional<std::string>(std::string(*standard)) : std::nullopt;
      return true;
    }
  }
  return false;
}

bool readPowerItem(HardwareReport& report, const EntryMembers& entry) {
  // False sends the caller on to the next entry, so one without a health text does not end the
  // search.
  if (!entry.batteryHealthInfo || !entry.batteryHealthInfo->health) {
    return false;
  }
  report.batteryCondition = entry.batteryHealthInfo->health;
  report.batteryConditionReadAt = report.readAt;
  return true;
}

void readSection(HardwareReport& report, ProfilerSection& section) {
  if (!section.dataType) {
    return;
  }
  // An entry that holds no member any handler reads was not kept; it reads as empty.
  EntryMembers empty;
  // Handlers may move from the shared empty entry, since it holds nothing to lose.
  const auto entryAt = [&](std::size_t i) -> EntryMembers& {
    return section.entries[i] ? *section.entries[i] : empty;
  };
  const std::string& dataType = *section.dataType;
  const std::size_t count = section.entries.size();
  if (dataType == "SPHardwareDataType") {
    // Only the first entry is read, even when it is held as null.
    if (count > 0) {
      readHardwareItem(report, entryAt(0));
    }
  } else if (dataType == "SPDisplaysDataType") {
    for (std::size_t i = 0; i < count; ++i) {
      readDisplaysItems(report, entryAt(i));
    }
  } else if (dataType == "SPNVMeDataType") {
    for (std::size_t i = 0; i < count; ++i) {
      for (DriveMembers& drive : entryAt(i).drives) {
        report.drives.push_back(readDrive(drive));
      }
    }
  } else if (dataType == "SPAirPortDataType") {
    // The condition does the work: the loop ends at the first entry whose handler returns true.
    for (std::size_t i = 0; i < count && !readAirPortItem(report, entryAt(i)); ++i) {
    }
  } else if (dataType == "SPPowerDataType") {
    for (std::size_t i = 0; i < count && !readPowerItem(report, entryAt(i)); ++i) {
    }
  }
}

}  // namespace

HardwareReport parseProfilerOutput(std::string_view output,
                                   std::chrono::system_clock::time_point readAt) {
  HardwareReport report;
  // Set before any section is read, because the power handler copies it and an unreadable output
  // returns it alone.
  report.readAt = readAt;
  auto sections = readProfilerSections(output);
  if (!sections) {
    return report;
  }
  for (ProfilerSection& section : *sections) {
    readSection(report, section);
  }
  return report;
}

}  // namespace vantorel::report
