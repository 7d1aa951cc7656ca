/*
 * Keeps what UDisks2 tells about its drives, keyed by object path, and turns it into temperature
 * services. Adding an interface replaces that interface's values, a property change merges into
 * them, and removing it clears them. A drive is reported only while both of its interfaces are
 * present and its rotation rate is known to be 0.
 */
#include "sensors/linux/udisks_drive_table.hpp"

#include <algorithm>
#include <cmath>

#include "sensors/linux/sample_naming.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

constexpr double zeroCelsiusInKelvin = 273.15;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// base() of the reverse search is one past the last character that is not blank. For a text of
// blanks only, first is the end and last the beginning, so the comparison gives an empty string.
std::string trimmed(const std::string& text) {
  const auto first = std::ranges::find_if_not(text, isBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

std::string lastElement(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs after the new values are merged, so a property that is both changed and invalidated ends up
// absent.
void forget(const std::vector<std::string>& names, const char* name, auto& field) {
  if (std::ranges::find(names, name) != names.end()) {
    field.reset();
  }
}

}  // namespace

// The two interfaces may arrive in either order, as the first one creates the entry. A value
// missing from the call clears the one held before, unlike in changeProperties.
void UDisksDriveTable::addInterface(const std::string& path, UDisksInterface which,
                                    const UDisksProperties& values) {
  Drive& drive = drives_[path];
  if (which == UDisksInterface::drive) {
    drive.hasDrive = true;
    drive.model = values.model;
    drive.rotationRate = values.rotationRate;
  } else {
    drive.hasAta = true;
    drive.smartTemperatureKelvin = values.smartTemperatureKelvin;
  }
}

void UDisksDriveTable::changeProperties(const std::string& path, UDisksInterface which,
                                        const UDisksProperties& values,
                                        const std::vector<std::string>& invalidated) {
  // Looked up without inserting: a change for an unknown path, or for an interface not added yet,
  // is dropped and creates no drive.
  const auto found = drives_.find(path);
  if (found == drives_.end()) {
    return;
  }
  Drive& drive = found->second;
  if (which == UDisksInterface::drive && drive.hasDrive) {
    if (values.model) {
      drive.model = values.model;
    }
    if (values.rotationRate) {
      drive.rotationRate = values.rotationRate;
    }
    forget(invalidated, "Model", drive.model);
    forget(invalidated, "RotationRate", drive.rotationRate);
  } else if (which == UDisksInterface::ata && drive.hasAta) {
    if (values.smartTemperatureKelvin) {
      drive.smartTemperatureKelvin = values.smartTemperatureKelvin;
    }
    forget(invalidated, "SmartTemperature", drive.smartTemperatureKelvin);
  }
}

void UDisksDriveTable::removeInterface(const std::string& path, UDisksInterface which) {
  const auto found = drives_.find(path);
  if (found == drives_.end()) {
    return;
  }
  Drive& drive = found->second;
  if (which == UDisksInterface::drive) {
    drive.hasDrive = false;
    drive.model.reset();
    drive.rotationRate.reset();
  } else {
    drive.hasAta = false;
    drive.smartTemperatureKelvin.reset();
  }
  // The entry goes only with its second interface, so the other one's values survive the removal
  // of the first.
  if (!drive.hasDrive && !drive.hasAta) {
    drives_.erase(found);
  }
}

std::vector<TemperatureService> UDisksDriveTable::services() const {
  std::vector<TemperatureService> services;
  for (const auto& [path, drive] : drives_) {
    // An absent rotation rate also compares unequal to 0, so a drive whose rate is unknown is left
    // out.
    if (!drive.hasDrive || !drive.hasAta || drive.rotationRate != 0) {
      continue;
    }
    std::string model = trimmed(drive.model.value_or(""));
    // A missing or blank model falls back to the last part of the object path, so that the sample
    // name still tells drives apart.
    if (model.empty()) {
      model = lastElement(path);
    }
    TemperatureService service;
    service.product = udisksSampleName(model);
    const auto kelvin = drive.smartTemperatureKelvin;
    // An absent, zero, negative or non-finite value leaves the temperature unset, but the drive is
    // still listed.
    if (kelvin && std::isfinite(*kelvin) && *kelvin > 0) {
      // To the millidegree, as hwmon gives it: UDisks2 adds 273.15 to whole degrees, and
      // taking it off again in binary leaves 36.99999999999997 for 37.
      service.celsius = std::round((*kelvin - zeroCelsiusInKelvin) * 1000) / 1000;
    }
    service.origin = path;
    services.push_back(std::move(service));
  }
  return services;
}

}  // namespace vantorel::sensors::linux_backend
