#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/agent_units.hpp"
#include "app/login_item_service.hpp"

namespace vantorel::app::linux_backend {

// The agent as a login item of systemd's user manager, spoken to over the user's D-Bus
// session bus (org.freedesktop.systemd1). Each call opens its own connection, so a bus or
// manager that comes and goes is picked up on the next call.
//
//   register:   LinkUnitFiles(socket, service) from the bundle's unit folder,
//               EnableUnitFiles(socket), Reload, StartUnit(socket)
//   unregister: StopUnit(socket), StopUnit(service), DisableUnitFiles(socket, service),
//               Reload
//   status:     GetUnitFileState(socket)
//
// Failure texts are the bus's or the manager's own messages.
class SystemdLoginItems final : public LoginItemService {
 public:
  // `unitDirectory` holds the unit files named by `units` (the bundle's systemd/ folder).
  SystemdLoginItems(std::filesystem::path unitDirectory, AgentUnits units);

  LoginItemStatus status() override;
  std::optional<std::string> registerAgent() override;
  std::optional<std::string> unregisterAgent() override;

 private:
  std::filesystem::path unitDirectory_;
  AgentUnits units_;
};

}  // namespace vantorel::app::linux_backend
