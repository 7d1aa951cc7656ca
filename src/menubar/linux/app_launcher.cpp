/*
 * Opens the app's window or its history window, by asking a running instance over D-Bus or by
 * starting a process. open() first asks the bus whether the application id has an owner and sends
 * Activate if so; otherwise it goes through start(), which openHistory() uses without asking.
 * start() prefers the program file and falls back to the installed desktop entry.
 */
#include "menubar/linux/app_launcher.hpp"

#include <gio/gdesktopappinfo.h>

#include <utility>
#include <vector>

namespace vantorel::menubar::linux_backend {

namespace {

constexpr const char* appId = "com.dostrevel.vantorel.sensors";
constexpr const char* appObjectPath = "/com/dostrevel/vantorel/sensors";
constexpr const char* desktopId = "com.dostrevel.vantorel.sensors.desktop";

// Takes over `error`, which must not be null: the text is copied before the GError holding it is
// freed.
std::string takeMessage(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// Blocks for up to 2000 ms. A failed call counts as not running, so open() then starts the
// program.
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
    // Sent without a callback, so success here means only that the request was handed over, not
    // that the window came up.
    g_dbus_connection_call(bus_, appId, appObjectPath, "org.freedesktop.Application", "Activate",
                           g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, nullptr, nullptr);
    return std::nullopt;
  }
  return start({});
}

std::optional<std::string> AppLauncher::openHistory() {
  return start({"--history"});
}

std::optional<std::string> AppLauncher::start(const std::vector<std::string>& arguments) {
  std::error_code ignored;
  std::string program = program_.string();
  GSpawnFlags flags = G_SPAWN_DEFAULT;
  // This overload does not throw: a path that cannot be examined counts as no program.
  if (!std::filesystem::is_regular_file(program_, ignored)) {
    GDesktopAppInfo* info = g_desktop_app_info_new(desktopId);
    if (info == nullptr) {
      return std::string("neither ") + program_.string() + " nor the desktop entry " + desktopId +
             " was found";
    }
    if (arguments.empty()) {
      // Launched as the entry says, with the desktop's startup notification.
      GError* error = nullptr;
      const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
      g_object_unref(info);
      return launched ? std::nullopt : std::optional(takeMessage(error));
    }
    // The string belongs to `info`, so it is copied before the unref.
    const char* executable = g_app_info_get_executable(G_APP_INFO(info));
    program = executable == nullptr ? "" : executable;
    g_object_unref(info);
    if (program.empty()) {
      return std::string("the desktop entry ") + desktopId + " names no program";
    }
    // The entry may name a bare command, which has to be looked up in PATH.
    flags = G_SPAWN_SEARCH_PATH;
  }
  // argv borrows from `program` and `arguments`, which outlive the call; openHistory() gives
  // {program, "--history", nullptr}.
  std::vector<gchar*> argv{program.data()};
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<gchar*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    return takeMessage(error);
  }
  return std::nullopt;
}

}  // namespace vantorel::menubar::linux_backend
