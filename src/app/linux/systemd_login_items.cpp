#include "app/linux/systemd_login_items.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "app/linux/systemd_manager_bus.hpp"
#include "app/linux/user_manager_connection.hpp"

namespace vantorel::app::linux_backend {

namespace {

constexpr const char* noSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";
constexpr const char* fileNotFound = "org.freedesktop.DBus.Error.FileNotFound";

// A call's outcome: the reply, or the failure text and what kind of failure it was.
struct CallResult {
  MessagePtr reply;
  std::optional<std::string> error;
  bool unitUnknown = false;
  // The manager's own answer that it knows no such unit or unit file, which stays true
  // until the unit files change.
  bool answeredUnknown = false;
  bool connectionLost = false;
};

// Whether the bus may start the manager for the call. Questions never do: a status poll
// must not ask the bus to start a manager every few seconds where none runs.
enum class Start { allowed, never };

template <typename... Args>
CallResult call(sd_bus* bus, Start start, const char* member, const char* types, Args... args) {
  BusError error;
  CallResult outcome;
  sd_bus_message* message = nullptr;
  int result = sd_bus_message_new_method_call(bus, &message, managerService, managerPath,
                                              managerInterface, member);
  const MessagePtr request(message);
  if (result >= 0 && types[0] != '\0') {
    result = sd_bus_message_append(message, types, args...);
  }
  if (result >= 0 && start == Start::never) {
    result = sd_bus_message_set_auto_start(message, 0);
  }
  if (result >= 0) {
    sd_bus_message* reply = nullptr;
    result = sd_bus_call(bus, message, 0, error.get(), &reply);
    outcome.reply.reset(reply);
  }
  if (result < 0) {
    outcome.error = error.text(result);
    outcome.unitUnknown = error.is(noSuchUnit);
    outcome.answeredUnknown = outcome.unitUnknown || error.is(fileNotFound);
    outcome.connectionLost = UserManagerConnection::isConnectionLost(result);
  }
  return outcome;
}

// The manager's unit search folders; absent when it does not say (an older or a
// stand-in manager), which counts as "not on the path".
std::optional<std::vector<std::filesystem::path>> unitSearchPath(sd_bus* bus) {
  BusError error;
  char** raw = nullptr;
  if (sd_bus_get_property_strv(bus, managerService, managerPath, managerInterface, "UnitPath",
                               error.get(), &raw) < 0) {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> folders;
  for (char** entry = raw; entry != nullptr && *entry != nullptr; ++entry) {
    folders.emplace_back(*entry);
    std::free(*entry);  // NOLINT(cppcoreguidelines-no-malloc): sd-bus hands out malloc'd strv
  }
  std::free(raw);  // NOLINT(cppcoreguidelines-no-malloc)
  return folders;
}

// Resolves links where the folder exists (/lib -> /usr/lib on merged-/usr systems), so
// that a folder named two ways is recognised.
std::filesystem::path resolved(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
  return error ? folder : real;
}

bool managerReadsFolder(sd_bus* bus, const std::filesystem::path& folder) {
  const auto searchPath = unitSearchPath(bus);
  if (!searchPath) {
    return false;
  }
  std::vector<std::filesystem::path> candidates = *searchPath;
  for (const auto& searched : *searchPath) {
    candidates.push_back(resolved(searched));
  }
  return isOnUnitSearchPath(folder, candidates) || isOnUnitSearchPath(resolved(folder), candidates);
}

}  // namespace

SystemdLoginItems::SystemdLoginItems(std::vector<std::filesystem::path> unitFolders,
                                     AgentUnits units)
    : unitFolders_(std::move(unitFolders)),
      units_(std::move(units)),
      connection_(std::make_unique<UserManagerConnection>()) {}

SystemdLoginItems::SystemdLoginItems(const std::filesystem::path& unitFolder, AgentUnits units)
    : SystemdLoginItems(std::vector<std::filesystem::path>{unitFolder}, std::move(units)) {}

std::filesystem::path SystemdLoginItems::unitFolder() const {
  for (const auto& folder : unitFolders_) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / units_.socket, error) &&
        std::filesystem::is_regular_file(folder / units_.service, error)) {
      return folder;
    }
  }
  return unitFolders_.empty() ? std::filesystem::path() : unitFolders_.back();
}

SystemdLoginItems::~SystemdLoginItems() = default;

LoginItemStatus SystemdLoginItems::status() {
  // A connection found lost by the call itself is opened again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    sd_bus* bus = connection_->refresh();
    if (bus == nullptr || !connection_->managerPresent()) {
      known_.reset();
      return LoginItemStatus::notFound;
    }
    if (!connection_->takeChanged() && known_) {
      return *known_;
    }
    CallResult result = call(bus, Start::never, "GetUnitFileState", "s", units_.socket.c_str());
    if (result.connectionLost) {
      connection_->drop();
      continue;
    }
    if (result.error) {
      // Only the manager's "no such unit" holds until the unit files change; any other
      // failure is asked about again next time.
      if (result.answeredUnknown) {
        known_ = LoginItemStatus::notFound;
      } else {
        known_.reset();
        connection_->markChanged();
      }
      return LoginItemStatus::notFound;
    }
    const char* state = nullptr;
    if (sd_bus_message_read(result.reply.get(), "s", &state) < 0 || state == nullptr) {
      known_.reset();
      connection_->markChanged();
      return LoginItemStatus::notFound;
    }
    known_ = static_cast<LoginItemStatus>(loginItemStatusForUnitFileState(state));
    return *known_;
  }
  return LoginItemStatus::notFound;
}

std::optional<std::string> SystemdLoginItems::registerAgent() {
  sd_bus* bus = connection_->refresh();
  if (bus == nullptr) {
    return connection_->connectError();
  }
  // Whatever happens below, the state is asked for afresh.
  connection_->markChanged();
  const std::filesystem::path folder = unitFolder();
  const auto failed = [this](CallResult& result) {
    if (result.connectionLost) {
      connection_->drop();
    }
    return std::move(result.error);
  };
  // Units where the manager looks (a package's, a ~/.local install's) are enabled as they
  // are; a copy elsewhere is linked first. Either way a link left by an earlier copy of the
  // program must go, or it would shadow this copy: replacing it does that for a linked
  // copy, disabling (which also removes links) for one the manager reads itself.
  if (managerReadsFolder(bus, folder)) {
    if (auto result = call(bus, Start::allowed, "DisableUnitFiles", "asb", 2, units_.socket.c_str(),
                           units_.service.c_str(), 0);
        result.error) {
      return failed(result);
    }
  } else {
    const std::string socketFile = (folder / units_.socket).string();
    const std::string serviceFile = (folder / units_.service).string();
    if (auto result = call(bus, Start::allowed, "LinkUnitFiles", "asbb", 2, socketFile.c_str(),
                           serviceFile.c_str(), 0, 1);
        result.error) {
      return failed(result);
    }
  }
  if (auto result =
          call(bus, Start::allowed, "EnableUnitFiles", "asbb", 1, units_.socket.c_str(), 0, 0);
      result.error) {
    return failed(result);
  }
  // The manager reads the new unit files only when told to.
  if (auto result = call(bus, Start::allowed, "Reload", ""); result.error) {
    return failed(result);
  }
  if (auto result = call(bus, Start::allowed, "StartUnit", "ss", units_.socket.c_str(), "replace");
      result.error) {
    return failed(result);
  }
  return std::nullopt;
}

std::optional<std::string> SystemdLoginItems::unregisterAgent() {
  sd_bus* bus = connection_->refresh();
  if (bus == nullptr) {
    return connection_->connectError();
  }
  connection_->markChanged();
  const auto failed = [this](CallResult& result) {
    if (result.connectionLost) {
      connection_->drop();
    }
    return std::move(result.error);
  };
  // A unit that is not loaded is already stopped.
  for (const std::string* unit : {&units_.socket, &units_.service}) {
    if (auto result = call(bus, Start::allowed, "StopUnit", "ss", unit->c_str(), "replace");
        result.error && !result.unitUnknown) {
      return failed(result);
    }
  }
  if (auto result = call(bus, Start::allowed, "DisableUnitFiles", "asb", 2, units_.socket.c_str(),
                         units_.service.c_str(), 0);
      result.error) {
    return failed(result);
  }
  if (auto result = call(bus, Start::allowed, "Reload", ""); result.error) {
    return failed(result);
  }
  return std::nullopt;
}

}  // namespace vantorel::app::linux_backend
