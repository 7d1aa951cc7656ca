#include "app/linux/systemd_login_items.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

namespace vantorel::app::linux_backend {

namespace {

constexpr const char* managerService = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* noSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees itself.
class BusError {
 public:
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }

  sd_bus_error* get() { return &error_; }
  bool is(const char* name) const { return sd_bus_error_has_name(&error_, name) != 0; }

  // The message the bus gave, else the text of the errno the call returned.
  std::string text(int result) const {
    if (error_.message != nullptr && error_.message[0] != '\0') {
      return error_.message;
    }
    if (error_.name != nullptr && error_.name[0] != '\0') {
      return error_.name;
    }
    return std::system_category().message(-result);
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// A call's outcome: the reply, or the failure text and whether the unit was unknown.
struct CallResult {
  MessagePtr reply;
  std::optional<std::string> error;
  bool unitUnknown = false;
};

struct Connection {
  BusPtr bus;
  std::optional<std::string> error;
};

Connection openUserBus() {
  sd_bus* raw = nullptr;
  const int result = sd_bus_open_user(&raw);
  if (result < 0) {
    return {nullptr, "Failed to connect to the user's service manager: " +
                         std::system_category().message(-result)};
  }
  return {BusPtr(raw), std::nullopt};
}

template <typename... Args>
CallResult call(sd_bus* bus, const char* member, const char* types, Args... args) {
  BusError error;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call_method(bus, managerService, managerPath, managerInterface, member,
                                        error.get(), &reply, types, args...);
  CallResult outcome;
  outcome.reply.reset(reply);
  if (result < 0) {
    outcome.error = error.text(result);
    outcome.unitUnknown = error.is(noSuchUnit);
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
    : unitFolders_(std::move(unitFolders)), units_(std::move(units)) {}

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

LoginItemStatus SystemdLoginItems::status() {
  Connection connection = openUserBus();
  if (!connection.bus) {
    return LoginItemStatus::notFound;
  }
  CallResult result = call(connection.bus.get(), "GetUnitFileState", "s", units_.socket.c_str());
  if (result.error) {
    return LoginItemStatus::notFound;
  }
  const char* state = nullptr;
  if (sd_bus_message_read(result.reply.get(), "s", &state) < 0 || state == nullptr) {
    return LoginItemStatus::notFound;
  }
  return static_cast<LoginItemStatus>(loginItemStatusForUnitFileState(state));
}

std::optional<std::string> SystemdLoginItems::registerAgent() {
  Connection connection = openUserBus();
  if (!connection.bus) {
    return connection.error;
  }
  sd_bus* bus = connection.bus.get();
  const std::filesystem::path folder = unitFolder();
  // Units where the manager looks (a package's, a ~/.local install's) are enabled as they
  // are; a copy elsewhere is linked first. Either way a link left by an earlier copy of the
  // program must go, or it would shadow this copy: replacing it does that for a linked
  // copy, disabling (which also removes links) for one the manager reads itself.
  if (managerReadsFolder(bus, folder)) {
    if (auto result = call(bus, "DisableUnitFiles", "asb", 2, units_.socket.c_str(),
                           units_.service.c_str(), 0);
        result.error) {
      return result.error;
    }
  } else {
    const std::string socketFile = (folder / units_.socket).string();
    const std::string serviceFile = (folder / units_.service).string();
    if (auto result =
            call(bus, "LinkUnitFiles", "asbb", 2, socketFile.c_str(), serviceFile.c_str(), 0, 1);
        result.error) {
      return result.error;
    }
  }
  if (auto result = call(bus, "EnableUnitFiles", "asbb", 1, units_.socket.c_str(), 0, 0);
      result.error) {
    return result.error;
  }
  // The manager reads the new unit files only when told to.
  if (auto result = call(bus, "Reload", ""); result.error) {
    return result.error;
  }
  if (auto result = call(bus, "StartUnit", "ss", units_.socket.c_str(), "replace"); result.error) {
    return result.error;
  }
  return std::nullopt;
}

std::optional<std::string> SystemdLoginItems::unregisterAgent() {
  Connection connection = openUserBus();
  if (!connection.bus) {
    return connection.error;
  }
  sd_bus* bus = connection.bus.get();
  // A unit that is not loaded is already stopped.
  for (const std::string* unit : {&units_.socket, &units_.service}) {
    if (auto result = call(bus, "StopUnit", "ss", unit->c_str(), "replace");
        result.error && !result.unitUnknown) {
      return result.error;
    }
  }
  if (auto result =
          call(bus, "DisableUnitFiles", "asb", 2, units_.socket.c_str(), units_.service.c_str(), 0);
      result.error) {
    return result.error;
  }
  if (auto result = call(bus, "Reload", ""); result.error) {
    return result.error;
  }
  return std::nullopt;
}

}  // namespace vantorel::app::linux_backend
