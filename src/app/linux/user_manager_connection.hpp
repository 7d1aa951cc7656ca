#pragma once

#include <systemd/sd-bus.h>

#include <optional>
#include <string>

namespace vantorel::app::linux_backend {

// The program's one connection to the user's session bus for talking to systemd's user
// manager (org.freedesktop.systemd1), kept for the life of the program and opened again
// only once the bus has closed it.
//
// It tells its owner when what the manager knows about unit files may have changed, so
// that nothing has to be asked on every poll: on connecting it subscribes to the
// manager's signals and listens for
//   UnitFilesChanged  a unit file was linked, enabled, disabled, ... by anyone;
//   Reloading         the manager read its unit files again (edited by hand, say);
// and, from the bus, for NameOwnerChanged of the manager's name, so that a manager that
// starts, stops or is replaced is noticed without a call that would ask the bus to start
// one. Signals that arrive between two uses wait in the socket until the next refresh().
//
// Not thread-safe: one thread uses it (the application's main thread).
class UserManagerConnection {
 public:
  UserManagerConnection() = default;
  ~UserManagerConnection();
  UserManagerConnection(const UserManagerConnection&) = delete;
  UserManagerConnection& operator=(const UserManagerConnection&) = delete;

  // Connects when there is no open connection, then handles every signal that has
  // arrived. Returns the bus, or nullptr with connectError() telling why not.
  sd_bus* refresh();

  // Why the last refresh() found no bus to connect to.
  const std::optional<std::string>& connectError() const { return connectError_; }

  // Whether the manager's name has an owner on the bus, as of the last refresh().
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

  // Whether a call's failure `result` (a negative errno) means the connection is gone.
  static bool isConnectionLost(int result);

 private:
  bool connect();
  void subscribe();
  static int onNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onUnitFilesChanged(sd_bus_message* message, void* self, sd_bus_error* error);

  sd_bus* bus_ = nullptr;
  std::optional<std::string> connectError_;
  bool managerPresent_ = false;
  bool signalsReliable_ = false;
  bool subscribeWanted_ = false;
  bool changed_ = true;
};

}  // namespace vantorel::app::linux_backend
