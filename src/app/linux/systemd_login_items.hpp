#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_units.hpp"
#include "app/login_item_service.hpp"

namespace vantorel::app::linux_backend {

// The agent as a login item of systemd's user manager, spoken to over the user's D-Bus
// session bus (org.freedesktop.systemd1). Each call opens its own connection, so a bus or
// manager that comes and goes is picked up on the next call.
//
//   register:   LinkUnitFiles(socket, service) from the folder that holds them, or, when
//               the manager reads that folder itself (its UnitPath property),
//               DisableUnitFiles(socket, service) to drop links of earlier copies;
//               then EnableUnitFiles(socket), Reload, StartUnit(socket)
//   unregister: StopUnit(socket), StopUnit(service), DisableUnitFiles(socket, service),
//               Reload
//   status:     GetUnitFileState(socket)
//
// Failure texts are the bus's or the manager's own messages.
class SystemdLoginItems final : public LoginItemService {
 public:
  // The unit files named by `units` are looked for in `unitFolders`, in order (see
  // agentUnitFolders); the first folder that holds both is the agent's. When none does,
  // registering fails with the manager's error about the last folder's files.
  SystemdLoginItems(std::vector<std::filesystem::path> unitFolders, AgentUnits units);
  SystemdLoginItems(const std::filesystem::path& unitFolder, AgentUnits units);

  LoginItemStatus status() override;
  std::optional<std::string> registerAgent() override;
  std::optional<std::string> unregisterAgent() override;

 private:
  std::filesystem::path unitFolder() const;

  std::vector<std::filesystem::path> unitFolders_;
  AgentUnits units_;
};

}  // namespace vantorel::app::linux_backend
