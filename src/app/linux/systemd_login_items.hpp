#pragma once

#include <gio/gio.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_units.hpp"
#include "app/login_item_service.hpp"

namespace vantorel::app::linux_backend {

class UserManagerConnection;

// The agent as a login item of systemd's user manager, spoken to over the user's D-Bus
// session bus (org.freedesktop.systemd1) through GIO, asynchronously on the main
// context of the thread that makes it (see UserManagerConnection).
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
// Requests are carried out one at a time in the order made, so that a register and an
// unregister never interleave their calls; status requests waiting behind others share
// one answer. Failure texts are the bus's or the manager's own messages.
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

  void status(StatusAnswer answer) override;
  void registerAgent(ChangeAnswer answer) override;
  void unregisterAgent(ChangeAnswer answer) override;

 private:
  struct Request {
    enum class Kind { status, registering, unregistering };
    Kind kind;
    // Everyone waiting for a status request's answer.
    std::vector<StatusAnswer> statusAnswers;
    ChangeAnswer changeAnswer;
  };
  // One manager call of a register or unregister sequence.
  struct Step;

  void enqueue(Request request);
  void runNext();
  void finish(const std::function<void(Request&)>& answer);
  void readStatus(int attempt, std::function<void(LoginItemStatus)> done);
  void changeRegistration(bool registering, std::function<void(std::optional<std::string>)> done);
  void runSteps(GDBusConnection* bus, std::shared_ptr<std::vector<Step>> steps, std::size_t next,
                std::function<void(std::optional<std::string>)> done);
  std::filesystem::path unitFolder() const;

  std::vector<std::filesystem::path> unitFolders_;
  AgentUnits units_;
  GMainContext* context_;
  std::unique_ptr<UserManagerConnection> connection_;
  std::deque<Request> requests_;
  // The front request is being carried out.
  bool running_ = false;
  // The status last read from the manager, while no change has been signalled since.
  std::optional<LoginItemStatus> known_;
};

}  // namespace vantorel::app::linux_backend
