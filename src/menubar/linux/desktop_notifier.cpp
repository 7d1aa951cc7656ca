#include "menubar/linux/desktop_notifier.hpp"

#include <cstdio>
#include <utility>

namespace vantorel::menubar::linux_backend {

namespace {

constexpr const char* notificationsName = "org.freedesktop.Notifications";
constexpr const char* notificationsPath = "/org/freedesktop/Notifications";
constexpr const char* notificationsInterface = "org.freedesktop.Notifications";
// The server's own choice of how long to show it.
constexpr gint32 serverTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(GDBusConnection* bus, std::string appName,
                                 std::function<void()> onActivated)
    : bus_(bus),
      appName_(std::move(appName)),
      onActivated_(std::move(onActivated)),
      cancellable_(g_cancellable_new()) {
  // Subscribed by the server's well-known name, GDBus passes on only what the name's
  // current owner sends: another peer cannot fake an activation.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, notificationsName, notificationsInterface, "ActionInvoked", notificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifier::onActionInvoked, this, nullptr);
}

DesktopNotifier::~DesktopNotifier() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
}

void DesktopNotifier::notify(const std::string& summary, const std::string& body,
                             const std::string& iconName) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // "default" is the notification itself being clicked; its label is not shown.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string("com.dostrevel.vantorel.sensors"));
  g_dbus_connection_call(
      bus_, notificationsName, notificationsPath, notificationsInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0U, iconName.c_str(), summary.c_str(),
                    body.c_str(), &actions, &hints, serverTimeout),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &DesktopNotifier::onSent,
      this);
}

void DesktopNotifier::onSent(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Cancelled means the notifier is gone: `self` may not be touched.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      auto* notifier = static_cast<DesktopNotifier*>(self);
      if (!notifier->saidUnavailable_) {
        std::fprintf(stderr, "vantorel-sensors-menubar: cannot show a desktop notification: %s\n",
                     error->message);
        notifier->saidUnavailable_ = true;
      }
    }
    g_error_free(error);
    return;
  }
  auto* notifier = static_cast<DesktopNotifier*>(self);
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  notifier->sent_.insert(id);
}

void DesktopNotifier::onActionInvoked(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                      const gchar* /*path*/, const gchar* /*interface*/,
                                      const gchar* /*signal*/, GVariant* parameters,
                                      gpointer self) {
  auto* notifier = static_cast<DesktopNotifier*>(self);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    return;
  }
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  // The server sends every client's actions to all: only our own count.
  if (notifier->sent_.contains(id) && std::string_view(action) == "default") {
    notifier->onActivated_();
  }
}

}  // namespace vantorel::menubar::linux_backend
