#include "menubar/linux/app_launcher.hpp"

#include <gio/gdesktopappinfo.h>

#include <utility>

namespace vantorel::menubar::linux_backend {

namespace {

constexpr const char* appId = "com.dostrevel.vantorel.sensors";
constexpr const char* appObjectPath = "/com/dostrevel/vantorel/sensors";
constexpr const char* desktopId = "com.dostrevel.vantorel.sensors.desktop";

std::string takeMessage(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

bool appIsRunning(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", appId), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  if (reply == nullptr) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

AppLauncher::AppLauncher(GDBusConnection* bus, std::filesystem::path program)
    : bus_(bus), program_(std::move(program)) {}

std::optional<std::string> AppLauncher::open() {
  if (appIsRunning(bus_)) {
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(bus_, appId, appObjectPath, "org.freedesktop.Application", "Activate",
                           g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, nullptr, nullptr);
    return std::nullopt;
  }
  GError* error = nullptr;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(program_, ignored)) {
    const std::string path = program_.string();
    gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      return takeMessage(error);
    }
    return std::nullopt;
  }
  GDesktopAppInfo* info = g_desktop_app_info_new(desktopId);
  if (info == nullptr) {
    return std::string("neither ") + program_.string() + " nor the desktop entry " + desktopId +
           " was found";
  }
  const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  g_object_unref(info);
  if (!launched) {
    return takeMessage(error);
  }
  return std::nullopt;
}

}  // namespace vantorel::menubar::linux_backend
