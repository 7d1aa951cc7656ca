#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantorel::sensors::linux_backend::testing {

// A D-Bus daemon of the test's own standing in for the system bus, with, on request, the
// fake UDisks2 of fixtures/fake_udisks2.py on it. While it lives, DBUS_SYSTEM_BUS_ADDRESS
// points at it (set it up before any thread that opens the system bus starts).
class PrivateSystemBus {
 public:
  PrivateSystemBus();
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  // Why the bus or the fake cannot run here (no dbus-daemon, no python3-dbusmock);
  // absent when they can.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

  // Starts the fake with the drives of `drivesJSON` ([[id, model, rotation, kelvin], ...])
  // and waits until it owns its name; returns why not on failure.
  std::optional<std::string> startFakeUDisks(const std::string& drivesJSON = "[]");
  // Stops it and waits until the bus has dropped its name.
  void stopFakeUDisks();

  // The fake's test controls (see fixtures/fake_udisks2.py); each returns once the fake
  // has emitted its signal.
  void addDrive(const std::string& id, const std::string& model, int rotationRate, double kelvin);
  void addPlainDrive(const std::string& id, const std::string& model, int rotationRate);
  void setTemperature(const std::string& id, double kelvin);
  void removeDrive(const std::string& id);

  // PropertiesChanged of Drive.Ata at the drive's path, sent by the test's own
  // connection instead of the fake: what another program on the bus could send.
  void sendForeignTemperature(const std::string& id, double kelvin);

  // The bus address.
  const std::string& address() const { return address_; }

 private:
  std::optional<std::string> unavailable_;
  std::optional<std::string> previousAddress_;
  std::string address_;
  pid_t daemon_ = -1;
  pid_t fake_ = -1;
};

}  // namespace vantorel::sensors::linux_backend::testing
