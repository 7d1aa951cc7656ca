/*
 * Keeps one bus connection usable and tracks whether earlier answers about unit files still hold.
 * refresh() either questions the open connection through askForOwner(), or goes through connect(),
 * onBusReady() and adopt(), which sets up the signal watches before asking the same question. When
 * the manager is there and has not been subscribed to, Subscribe is sent before the caller's
 * callback runs. Signals and the owner question write the same flags, which takeChanged() and
 * managerPresent() read. Callbacks hold a raw pointer to the connection object, so each is guarded
 * by the weak token alive_.
 */
#include "app/linux/user_manager_connection.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/linux/gdbus_call.hpp"

namespace vantorel::app::linux_backend {

namespace {

constexpr const char* alreadySubscribed = "org.freedesktop.systemd1.AlreadySubscribed";
constexpr const char* connectFailure = "Failed to connect to the user's service manager: ";

// Travels through GIO as the user data of one connection attempt. `shared` records which call
// began the attempt, because the finish function has to match it.
struct BusReady {
  std::weak_ptr<void> owner;
  bool shared;
  std::function<void(GDBusConnection*, const GError*)> done;
};

void onBusReady(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  // Takes back the object that connect() released to GIO, so it is freed on every path out of
  // here.
  const std::unique_ptr<BusReady> pending(static_cast<BusReady*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = pending->shared ? g_bus_get_finish(result, &error)
                                         : g_dbus_connection_new_for_address_finish(result, &error);
  const bool cancelled =
      error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // `done` uses the connection object, so it runs only while `owner` lives. It receives the
  // reference to `bus`; when it is not run, that reference is given up here. The error stays ours
  // and is only lent to it.
  if (!cancelled && !pending->owner.expired()) {
    pending->done(bus, error);
  } else if (bus != nullptr) {
    g_object_unref(bus);
  }
  if (error != nullptr) {
    g_error_free(error);
  }
}

}  // namespace

std::optional<std::string> userBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && address[0] != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') {
    return std::nullopt;
  }
  const std::string socket = std::string(runtime) + "/bus";
  struct stat facts {};
  // A missing path or something other than a socket means no bus. With
  // XDG_RUNTIME_DIR=/run/user/1000 the path tested is /run/user/1000/bus.
  if (::stat(socket.c_str(), &facts) != 0 || !S_ISSOCK(facts.st_mode)) {
    return std::nullopt;
  }
  // Characters with a meaning in D-Bus addresses, such as commas, must be escaped: a folder named
  // "a,b" would otherwise end the path at the comma.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// What a signal subscription's callback needs: the connection, while it lives.
struct UserManagerConnection::Handler {
  std::weak_ptr<void> alive;
  UserManagerConnection* connection;
};

UserManagerConnection::UserManagerConnection() : cancellable_(g_cancellable_new()) {}

UserManagerConnection::~UserManagerConnection() {
  // Cancelling comes first, so that outstanding calls end as cancelled; their completions then
  // find alive_ expired and leave this object alone.
  g_cancellable_cancel(cancellable_);
  drop();
  g_object_unref(cancellable_);
}

void UserManagerConnection::drop() {
  if (bus_ != nullptr) {
    // Unsubscribing needs the connection, so it happens before the reference is released. An id of
    // 0 means no subscription.
    for (guint& id : subscriptions_) {
      if (id != 0) {
        g_dbus_connection_signal_unsubscribe(bus_, id);
        id = 0;
      }
    }
    // Only a shared connection that is really closed is written off. One dropped while still open
    // may be fetched from GIO again by the next connect().
    if (busIsShared_ && g_dbus_connection_is_closed(bus_)) {
      sharedLost_ = true;
    }
    // GIO's shared connection stays open for the application; one of our own is closed.
    if (!busIsShared_) {
      g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
    }
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  managerPresent_ = false;
  signalsReliable_ = false;
  subscribeWanted_ = false;
  // Whatever was read over the old connection may be stale, so the next takeChanged() answers
  // true.
  changed_ = true;
}

void UserManagerConnection::refresh(std::function<void(GDBusConnection*)> ready) {
  if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) {
    drop();
  }
  if (bus_ == nullptr) {
    connect(std::move(ready));
    return;
  }
  askForOwner([this, ready = std::move(ready)](bool connectionLost) {
    if (connectionLost) {
      // Lost underneath the question: one fresh start.
      drop();
      // A second loss is not retried: adopt() then reports nullptr, which keeps one refresh() from
      // looping.
      connect(ready);
      return;
    }
    ready(bus_);
  });
}

// The bus driver answers NameHasOwner itself, never starting anybody for it. The answer
// also comes after every signal the bus passed on before it: those have been handled by
// the time `then` runs, so that a change made just before a question is not missed.
void UserManagerConnection::askForOwner(std::function<void(bool connectionLost)> then) {
  callMethod(
      bus_,
      {.destination = "org.freedesktop.DBus",
       .path = "/org/freedesktop/DBus",
       .interface = "org.freedesktop.DBus",
       .member = "NameHasOwner",
       .parameters = g_variant_new("(s)", managerService)},
      cancellable_, alive_, [this, then = std::move(then)](CallOutcome outcome) {
        if (outcome.connectionLost) {
          then(true);
          return;
        }
        // An error or a reply of another type leaves managerPresent_ as the signals last set it.
        if (outcome.reply && g_variant_is_of_type(outcome.reply.get(), G_VARIANT_TYPE("(b)"))) {
          gboolean owned = FALSE;
          g_variant_get(outcome.reply.get(), "(b)", &owned);
          if ((owned != FALSE) != managerPresent_) {
            // Came or went without a signal we heard: whatever was known is old.
            changed_ = true;
            signalsReliable_ = false;
            subscribeWanted_ = owned != FALSE;
          }
          managerPresent_ = owned != FALSE;
        }
        if (managerPresent_ && subscribeWanted_) {
          // Cleared before the call, so a manager that refuses is not asked again on every
          // refresh(). The caller's callback waits for the answer, by which time signalsReliable_
          // is settled.
          subscribeWanted_ = false;
          subscribe([then] { then(false); });
          return;
        }
        then(false);
      });
}

void UserManagerConnection::connect(std::function<void(GDBusConnection*)> ready) {
  const std::optional<std::string> address = userBusAddress();
  // This is checked for the shared connection too, since g_bus_get() without an address could fall
  // back to autolaunching a bus.
  if (!address) {
    connectError_ = std::string(connectFailure) + "No such file or directory";
    ready(nullptr);
    return;
  }
  const bool shared = !sharedLost_;
  auto* pending = new BusReady{
      alive_, shared,
      [this, shared, ready = std::move(ready)](GDBusConnection* bus, const GError* error) {
        if (bus == nullptr) {
          connectError_ = std::string(connectFailure) +
                          (error != nullptr ? failureText(*error) : "unknown failure");
          ready(nullptr);
          return;
        }
        // GIO can hand out a shared connection that has already closed. Setting sharedLost_ makes
        // the repeated connect() take the private branch, so this recurses at most once.
        if (shared && g_dbus_connection_is_closed(bus)) {
          g_object_unref(bus);
          sharedLost_ = true;
          connect(ready);
          return;
        }
        connectError_.reset();
        adopt(bus, shared, ready);
      }};
  if (shared) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, onBusReady, pending);
  } else {
    // The MESSAGE_BUS_CONNECTION flag makes GIO introduce itself to the bus with Hello, which must
    // precede other calls on a new bus connection.
    g_dbus_connection_new_for_address(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, onBusReady, pending);
  }
}

void UserManagerConnection::adopt(GDBusConnection* bus, bool shared,
                                  std::function<void(GDBusConnection*)> ready) {
  // Takes over the caller's reference; drop() releases it.
  bus_ = bus;
  busIsShared_ = shared;
  changed_ = true;
  // The watches come first, so that no change between them and the questions below is
  // missed.
  watchSignals();
  // Starting from "absent, but wanted" makes a positive owner answer lead to Subscribe. If nobody
  // owns the name, the wish stays open and nothing is sent.
  managerPresent_ = false;
  subscribeWanted_ = true;
  askForOwner([this, ready = std::move(ready)](bool connectionLost) {
    if (connectionLost) {
      drop();
      connectError_ = std::string(connectFailure) + "the bus closed the connection";
      ready(nullptr);
      return;
    }
    ready(bus_);
  });
}

void UserManagerConnection::watchSignals() {
  const auto watch = [this](const char* sender, const char* interface, const char* member,
                            const char* path, const char* arg0) {
    // GIO owns the Handler and deletes it through the last argument once the subscription is gone.
    return g_dbus_connection_signal_subscribe(
        bus_, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
        new Handler{alive_, this}, [](gpointer data) { delete static_cast<Handler*>(data); });
  };
  // Filtering on the first argument limits this to the manager's own name, which is why onSignal()
  // does not check the name.
  subscriptions_[0] = watch("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                            "/org/freedesktop/DBus", managerService);
  subscriptions_[1] =
      watch(managerService, managerInterface, "UnitFilesChanged", managerPath, nullptr);
  subscriptions_[2] = watch(managerService, managerInterface, "Reloading", managerPath, nullptr);
}

// The manager signals unit changes on the bus only while some client has subscribed.
void UserManagerConnection::subscribe(std::function<void()> then) {
  callMethod(bus_,
             {.destination = managerService,
              .path = managerPath,
              .interface = managerInterface,
              .member = "Subscribe",
              // A manager that has just gone away is not to be started for this.
              .mayStartService = false},
             cancellable_, alive_, [this, then = std::move(then)](CallOutcome outcome) {
               // AlreadySubscribed counts as success, because signals flow in that case too. After
               // any other error takeChanged() keeps answering true, so callers go on asking the
               // manager.
               signalsReliable_ = !outcome.error || outcome.errorName == alreadySubscribed;
               then();
             });
}

bool UserManagerConnection::takeChanged() {
  // Clearing changed_ does not silence unreliable signals: with signalsReliable_ false, two calls
  // in a row both return true.
  const bool changed = changed_ || !signalsReliable_;
  changed_ = false;
  return changed;
}

void UserManagerConnection::onSignal(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                     const gchar* /*path*/, const gchar* /*interface*/,
                                     const gchar* member, GVariant* parameters, gpointer data) {
  const auto& handler = *static_cast<Handler*>(data);
  // The token is tested before the raw pointer beside it is followed.
  if (handler.alive.expired()) {
    return;
  }
  UserManagerConnection& connection = *handler.connection;
  connection.changed_ = true;
  if (std::string_view(member) != "NameOwnerChanged") {
    return;
  }
  const gchar* newOwner = nullptr;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
    // The "&s" format borrows the string from `parameters`, so newOwner must not be kept beyond
    // this call.
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
  }
  // An empty new owner means the name was released: old ":1.4" and new "" give false, old "" and
  // new ":1.9" give true.
  connection.managerPresent_ = newOwner != nullptr && newOwner[0] != '\0';
  // A new manager knows nothing of the old one's subscribers.
  connection.signalsReliable_ = false;
  // Nothing is sent from here; the next owner question sees the flag and subscribes.
  connection.subscribeWanted_ = connection.managerPresent_;
}

}  // namespace vantorel::app::linux_backend
