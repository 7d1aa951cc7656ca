#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

// SMART temperatures of the drives that UDisks2 manages (org.freedesktop.UDisks2 on the
// system bus, which DBUS_SYSTEM_BUS_ADDRESS may name), as UDisksDriveTable::services
// lists them: ATA drives that do not rotate, "NAND udisks <model>".
//
// A thread of the source's own owns the bus connection: it reads UDisks2's managed
// objects once, then follows InterfacesAdded, InterfacesRemoved and PropertiesChanged of
// the drive objects, and NameOwnerChanged of the service (UDisks2 stopping or starting,
// read again then). Messages count only from the service's current owner. UDisks2 is
// never started on the source's behalf (no auto-start): when it is not running there are
// no drives until it starts. A lost connection leaves the source without drives.
// copyServices never waits on the bus; it is safe to call from any thread.
class UDisksSampleSource : public TemperatureSampleSource {
 public:
  // How long open() waits for the first answer at most.
  static constexpr std::chrono::milliseconds defaultStartWait{250};

  // Connects and waits for the managed objects for up to `startWait`: a later answer
  // is taken when it comes. Null when the system bus cannot be reached.
  static std::unique_ptr<UDisksSampleSource> open(
      std::chrono::milliseconds startWait = defaultStartWait);

  // Stops the thread and closes the connection.
  ~UDisksSampleSource() override;

  UDisksSampleSource(const UDisksSampleSource&) = delete;
  UDisksSampleSource& operator=(const UDisksSampleSource&) = delete;

  // The drives as last heard of; never absent (empty when UDisks2 knows none, or is not
  // running).
  std::optional<std::vector<TemperatureService>> copyServices() override;

  // Counts since open, for tests and the benchmark: replies of GetManagedObjects taken
  // in, and drive messages (signals) applied.
  struct Activity {
    unsigned objectReads = 0;
    unsigned signalsApplied = 0;
  };
  Activity activity() const;

  class Watch;

 private:
  explicit UDisksSampleSource(std::unique_ptr<Watch> watch);

  std::unique_ptr<Watch> watch_;
};

// The same source behind the port; null as for UDisksSampleSource::open.
std::unique_ptr<TemperatureSampleSource> openUDisksSampleSource(
    std::chrono::milliseconds startWait = UDisksSampleSource::defaultStartWait);

}  // namespace vantorel::sensors::linux_backend
