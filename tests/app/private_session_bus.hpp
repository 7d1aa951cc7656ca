#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::app::testing {

// A D-Bus session bus of the test's own (dbus-daemon --session), with, on request, the
// fake systemd user manager of fixtures/fake_systemd_user.py on it. While it lives,
// DBUS_SESSION_BUS_ADDRESS points at it, so code that opens "the user bus" reaches it.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Why the bus could not be started (missing dbus-daemon, ...); absent when it runs.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

  // Starts the fake manager and waits until it owns its name; returns why not on failure.
  std::optional<std::string> startFakeManager();
  void stopFakeManager();

  // Calls on the fake manager's test controls.
  void setUnitFileState(const std::string& unit, const std::string& state);
  // Replaces the manager's UnitPath, the folders it reads unit files from.
  void setUnitPath(const std::vector<std::string>& folders);
  void failMethod(const std::string& method, const std::string& errorName,
                  const std::string& message);
  std::vector<std::string> managerCalls();
  std::vector<std::string> activeUnits();

 private:
  std::optional<std::string> unavailable_;
  std::optional<std::string> previousAddress_;
  pid_t daemon_ = -1;
  pid_t manager_ = -1;
};

}  // namespace vantorel::app::testing
