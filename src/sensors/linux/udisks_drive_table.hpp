#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

// The two UDisks2 interfaces of a drive object that its temperature needs.
enum class UDisksInterface : std::uint8_t {
  drive,  // org.freedesktop.UDisks2.Drive: Model (s), RotationRate (i)
  ata,    // org.freedesktop.UDisks2.Drive.Ata: SmartTemperature (d, kelvin; 0 when unknown)
};

// The properties of one interface as a message carried them; absent: not in the message
// (or of another type than UDisks2 gives it).
struct UDisksProperties {
  std::optional<std::string> model;
  std::optional<std::int32_t> rotationRate;  // rpm; 0: does not rotate, -1: rotates, rate unknown
  std::optional<double> smartTemperatureKelvin;
};

// What UDisks2 said about its drives, kept up to date from its object manager's messages.
// Pure state; the bus code feeds it and reads it under its own lock.
class UDisksDriveTable {
 public:
  // An object got interface `which` with all of its properties (GetManagedObjects,
  // InterfacesAdded): the interface's earlier values are replaced.
  void addInterface(const std::string& path, UDisksInterface which, const UDisksProperties& values);

  // PropertiesChanged on an interface the object has: `values` set, `invalidated`
  // (property names) forgotten. Ignored for objects or interfaces not in the table.
  void changeProperties(const std::string& path, UDisksInterface which,
                        const UDisksProperties& values,
                        const std::vector<std::string>& invalidated);

  // InterfacesRemoved; the object is forgotten with its last interface.
  void removeInterface(const std::string& path, UDisksInterface which);

  // UDisks2 went away.
  void clear() { drives_.clear(); }

  // One service per drive that has both interfaces and does not rotate (RotationRate 0),
  // ordered by object path: named by udisksSampleName of its model (the last element of
  // its object path when the model is empty), SmartTemperature in degrees Celsius
  // (absent when UDisks2 does not know it, 0 K), origin the object path.
  std::vector<TemperatureService> services() const;

  bool empty() const { return drives_.empty(); }

 private:
  struct Drive {
    bool hasDrive = false;
    bool hasAta = false;
    std::optional<std::string> model;
    std::optional<std::int32_t> rotationRate;
    std::optional<double> smartTemperatureKelvin;
  };

  std::map<std::string, Drive> drives_;
};

}  // namespace vantorel::sensors::linux_backend
