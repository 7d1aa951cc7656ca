#include "app/linux/systemd_login_items.hpp"

#include <systemd/sd-bus.h>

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

}  // namespace

SystemdLoginItems::SystemdLoginItems(std::filesystem::path unitDirectory, AgentUnits units)
    : unitDirectory_(std::move(unitDirectory)), units_(std::move(units)) {}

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
  const std::string socketFile = (unitDirectory_ / units_.socket).string();
  const std::string serviceFile = (unitDirectory_ / units_.service).string();
  // Replacing links left by an earlier copy of the program makes this copy the agent.
  if (auto result =
          call(bus, "LinkUnitFiles", "asbb", 2, socketFile.c_str(), serviceFile.c_str(), 0, 1);
      result.error) {
    return result.error;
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
