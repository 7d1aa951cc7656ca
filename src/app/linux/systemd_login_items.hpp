#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_units.hpp"
#include "app/login_item_service.hpp"

namespace vantorel::app::linux_backend {

class UserManagerConnection;

// The agent as a login item of systemd's user manager, spoken to over the user's D-Bus
// session bus (org.freedesktop.systemd1), on one connection kept for the object's life
// and opened again only when the bus has closed it (see UserManagerConnection).
//
//   register:   LinkUnitFiles(socket, service) from the folder that holds them, or, when
//               the manager reads that folder itself (its UnitPath property),
//               DisableUnitFiles(socket, service) to drop links of earlier copies;
//               then EnableUnitFiles(socket), Reload, StartUnit(socket)
//   unregister: StopUnit(socket), StopUnit(service), DisableUnitFiles(socket, service),
//               Reload
//   status:     GetUnitFileState(socket), asked only when the state may have changed:
//               the first time, after the manager signalled a change to unit files or
//               a reload, after a manager came onto the bus, after register or
//               unregister; otherwise the last answer. No manager on the bus: notFound
//               without a call (nothing asks the bus to start one).
//
// Failure texts are the bus's or the manager's own messages.
class SystemdLoginItems final : public LoginItemService {
 public:
  // The unit files named by `units` are looked for in `unitFolders`, in order (see
  // agentUnitFolders); the first folder that holds both is the agent's. When none does,
  // registering fails with the manager's error about the last folder's files.
  SystemdLoginItems(std::vector<std::filesystem::path> unitFolders, AgentUnits units);
  SystemdLoginItems(const std::filesystem::path& unitFolder, AgentUnits units);
  ~SystemdLoginItems() override;
  SystemdLoginItems(const SystemdLoginItems&) = delete;
  SystemdLoginItems& operator=(const SystemdLoginItems&) = delete;

  LoginItemStatus status() override;
  std::optional<std::string> registerAgent() override;
  std::optional<std::string> unregisterAgent() override;

 private:
  std::filesystem::path unitFolder() const;

  std::vector<std::filesystem::path> unitFolders_;
  AgentUnits units_;
  std::unique_ptr<UserManagerConnection> connection_;
  // The status last read from the manager, while no change has been signalled since.
  std::optional<LoginItemStatus> known_;
};

}  // namespace vantorel::app::linux_backend
