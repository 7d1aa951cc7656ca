#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::app::linux_backend {

// The user's service manager on the session bus.
inline constexpr const char* managerService = "org.freedesktop.systemd1";
inline constexpr const char* managerPath = "/org/freedesktop/systemd1";
inline constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

// The address of the user's bus as the session's programs find it: the one
// DBUS_SESSION_BUS_ADDRESS names, else the "bus" socket in XDG_RUNTIME_DIR when there is
// one; absent otherwise. Never a bus started for the asking (GIO's autolaunch).
std::optional<std::string> userBusAddress();

// The program's connection to the user's session bus for talking to systemd's user
// manager (org.freedesktop.systemd1): GIO's own connection to the session bus, the one
// the application already holds; once that is found closed (the bus went away), a
// connection of its own to the address the environment names then.
//
// It tells its owner when what the manager knows about unit files may have changed, so
// that nothing has to be asked on every poll: on connecting it subscribes to the
// manager's signals and listens for
//   UnitFilesChanged  a unit file was linked, enabled, disabled, ... by anyone;
//   Reloading         the manager read its unit files again (edited by hand, say);
// and, from the bus, for NameOwnerChanged of the manager's name, so that a manager that
// starts, stops or is replaced is noticed without a call that would ask the bus to start
// one. Signals are handled by the main context as they come; before each use one round
// trip to the bus makes sure that those already sent have been.
//
// Not thread-safe: one thread uses it (the application's main thread), whose main context
// runs every answer and signal handler.
class UserManagerConnection {
 public:
  UserManagerConnection();
  ~UserManagerConnection();
  UserManagerConnection(const UserManagerConnection&) = delete;
  UserManagerConnection& operator=(const UserManagerConnection&) = delete;

  // Connects when there is no open connection, then calls `ready` with the bus, or with
  // nullptr and connectError() telling why not. `ready` runs once the bus has answered
  // (inside the call only when there is no bus to connect to), never after this object
  // is gone.
  void refresh(std::function<void(GDBusConnection*)> ready);

  // Why the last refresh() found no bus to connect to.
  const std::optional<std::string>& connectError() const { return connectError_; }

  // Whether the manager's name has an owner on the bus, as far as the bus has told.
  bool managerPresent() const { return managerPresent_; }

  // True once something may have changed the unit files' states since the last
  // takeChanged(), and always while the manager's signals cannot be relied on (it
  // refused Subscribe). A fresh connection counts as a change. Clears the flag.
  bool takeChanged();

  // Marks the unit files as possibly changed: after a call of ours that changed them, or
  // one whose answer was lost.
  void markChanged() { changed_ = true; }

  // Drops a connection that failed underneath a call; the next refresh() connects anew.
  void drop();

  // Cancelled with this object: for every call made on its connection.
  GCancellable* cancellable() const { return cancellable_; }

  // Expires with this object: completions that find it expired touch nothing.
  std::weak_ptr<void> lifetime() const { return alive_; }

 private:
  struct Handler;

  void connect(std::function<void(GDBusConnection*)> ready);
  void adopt(GDBusConnection* bus, bool shared, std::function<void(GDBusConnection*)> ready);
  void askForOwner(std::function<void(bool connectionLost)> then);
  void subscribe(std::function<void()> then);
  void watchSignals();
  static void onSignal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                       const gchar* interface, const gchar* member, GVariant* parameters,
                       gpointer data);

  std::shared_ptr<char> alive_ = std::make_shared<char>();
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  bool busIsShared_ = false;
  // GIO's session connection was found closed: GIO hands out that same closed object for
  // as long as anybody holds it, so from then on the connection is our own.
  bool sharedLost_ = false;
  guint subscriptions_[3] = {0, 0, 0};
  std::optional<std::string> connectError_;
  bool managerPresent_ = false;
  bool signalsReliable_ = false;
  bool subscribeWanted_ = false;
  bool changed_ = true;
};

}  // namespace vantorel::app::linux_backend
