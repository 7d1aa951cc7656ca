#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::app::testing {

// A D-Bus session bus of the test's own (dbus-daemon --session), with, on request, the
// fake systemd user manager of fixtures/fake_systemd_user.py on it. While it lives,
// DBUS_SESSION_BUS_ADDRESS points at it, so code that opens "the user bus" reaches it,
// GIO's shared session connection included: that one is made at start and told not to
// end the process when the bus goes away, as the tests make it do.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  // A bus on which the manager's name is activatable: every request to start it (a call
  // to the name while nobody owns it) appends a line to `activationLog`, and fails.
  explicit PrivateSessionBus(const std::filesystem::path& activationLog);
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
  // The unique bus names that called the manager, in order of their first call.
  std::vector<std::string> managerCallers();
  // The unique bus names that subscribed to the manager's signals.
  std::vector<std::string> managerSubscribers();
  // Makes the manager signal a reload, as after "systemctl --user daemon-reload".
  void emitReload();

  // Ends the bus daemon (and the fake manager) and starts a new one at a new address,
  // which DBUS_SESSION_BUS_ADDRESS then names; as after a logout and login.
  std::optional<std::string> restart();

 private:
  void startDaemon();

  std::optional<std::string> unavailable_;
  std::optional<std::filesystem::path> configFile_;
  std::optional<std::string> previousAddress_;
  pid_t daemon_ = -1;
  pid_t manager_ = -1;
  // Every GIO session connection seen, held so that GIO hands out no other one with
  // its end-the-process setting while this bus lives.
  std::vector<GDBusConnection*> gioConnections_;
};

}  // namespace vantorel::app::testing
