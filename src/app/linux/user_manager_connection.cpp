#include "app/linux/user_manager_connection.hpp"

#include <cerrno>
#include <system_error>

#include "app/linux/systemd_manager_bus.hpp"

namespace vantorel::app::linux_backend {

namespace {

constexpr const char* alreadySubscribed = "org.freedesktop.systemd1.AlreadySubscribed";

constexpr const char* nameOwnerChangedMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.systemd1'";

// Asks the bus driver, which never starts anybody for the question.
bool nameHasOwner(sd_bus* bus, const char* name) {
  BusError error;
  sd_bus_message* message = nullptr;
  const int result =
      sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", error.get(), &message, "s", name);
  const MessagePtr reply(message);
  int owned = 0;
  if (result < 0 || sd_bus_message_read(reply.get(), "b", &owned) < 0) {
    return false;
  }
  return owned != 0;
}

}  // namespace

UserManagerConnection::~UserManagerConnection() {
  drop();
}

void UserManagerConnection::drop() {
  // The match slots are floating: they go with the bus.
  sd_bus_flush_close_unref(bus_);
  bus_ = nullptr;
  managerPresent_ = false;
  signalsReliable_ = false;
  changed_ = true;
}

bool UserManagerConnection::isConnectionLost(int result) {
  switch (-result) {
    case ECONNRESET:
    case ENOTCONN:
    case EPIPE:
    case ESHUTDOWN:
    case ECONNABORTED:
      return true;
    default:
      return false;
  }
}

bool UserManagerConnection::connect() {
  sd_bus* bus = nullptr;
  const int result = sd_bus_open_user(&bus);
  if (result < 0) {
    connectError_ = "Failed to connect to the user's service manager: " +
                    std::system_category().message(-result);
    return false;
  }
  connectError_.reset();
  bus_ = bus;
  changed_ = true;
  // The matches come first, so that no change between them and the questions below is
  // missed. Without them the manager's state is asked for on every use.
  const bool watching =
      sd_bus_add_match(bus_, nullptr, nameOwnerChangedMatch, onNameOwnerChanged, this) >= 0 &&
      sd_bus_match_signal(bus_, nullptr, managerService, managerPath, managerInterface,
                          "UnitFilesChanged", onUnitFilesChanged, this) >= 0 &&
      sd_bus_match_signal(bus_, nullptr, managerService, managerPath, managerInterface, "Reloading",
                          onUnitFilesChanged, this) >= 0;
  managerPresent_ = nameHasOwner(bus_, managerService);
  if (!watching) {
    // Without the owner watch an absent manager would never be noticed coming back.
    managerPresent_ = true;
    signalsReliable_ = false;
    return true;
  }
  if (managerPresent_) {
    subscribe();
  }
  return true;
}

// The manager signals unit changes on the bus only while some client has subscribed.
void UserManagerConnection::subscribe() {
  BusError error;
  sd_bus_message* message = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &message, managerService, managerPath,
                                              managerInterface, "Subscribe");
  const MessagePtr call(message);
  MessagePtr reply;
  if (result >= 0) {
    // A manager that has just gone away is not to be started for this.
    result = sd_bus_message_set_auto_start(call.get(), 0);
  }
  if (result >= 0) {
    sd_bus_message* answer = nullptr;
    result = sd_bus_call(bus_, call.get(), 0, error.get(), &answer);
    reply.reset(answer);
  }
  signalsReliable_ = result >= 0 || error.is(alreadySubscribed);
}

sd_bus* UserManagerConnection::refresh() {
  subscribeWanted_ = false;
  // A connection that fails while its backlog is read was lost: one fresh start.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (bus_ != nullptr && sd_bus_is_open(bus_) <= 0) {
      drop();
    }
    if (bus_ == nullptr && !connect()) {
      return nullptr;
    }
    int result = 0;
    while ((result = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (result >= 0 && sd_bus_is_open(bus_) > 0) {
      // Calls are not made from inside the signal handlers.
      if (subscribeWanted_) {
        subscribeWanted_ = false;
        subscribe();
      }
      return bus_;
    }
    drop();
  }
  return bus_;
}

bool UserManagerConnection::takeChanged() {
  const bool changed = changed_ || !signalsReliable_;
  changed_ = false;
  return changed;
}

int UserManagerConnection::onNameOwnerChanged(sd_bus_message* message, void* self,
                                              sd_bus_error* /*error*/) {
  auto& connection = *static_cast<UserManagerConnection*>(self);
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  connection.changed_ = true;
  if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) {
    return 0;
  }
  connection.managerPresent_ = newOwner != nullptr && newOwner[0] != '\0';
  // A new manager knows nothing of the old one's subscribers.
  connection.signalsReliable_ = false;
  connection.subscribeWanted_ = connection.managerPresent_;
  return 0;
}

int UserManagerConnection::onUnitFilesChanged(sd_bus_message* /*message*/, void* self,
                                              sd_bus_error* /*error*/) {
  static_cast<UserManagerConnection*>(self)->changed_ = true;
  return 0;
}

}  // namespace vantorel::app::linux_backend
