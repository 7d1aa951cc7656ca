// The indicator's "History…" item with the real program under Xvfb: the program the
// indicator starts opens its history window, and a second click brings no second one.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "menubar/indicator_view.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "temporary_folder.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

namespace vantorel::menubar {
namespace {

using namespace std::chrono_literals;
using gui_testing::ChildProcess;
using gui_testing::XDisplay;
using gui_testing::XSession;

constexpr const char* appId = "com.dostrevel.vantorel.sensors";

// Lets a unique_ptr hold a GObject, giving back the reference instead of calling delete.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Calls `method` and says whether a reply came.
bool call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
          const char* method, GVariant* parameters) {
  // The call takes over floating parameters, even when it fails, so callers build them inline and
  // free nothing. An error reply also gives null and so counts as no reply; the wait ends after
  // 5000 ms.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
  }
  return reply != nullptr;
}

// Asks the bus itself, so a name without an owner is an ordinary "no" and not an error. A failed
// call reads as "no" too, because the flag starts as FALSE.
bool hasOwner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned != FALSE;
}

TEST(HistoryItem, OpensTheProgramsHistoryWindowOnce) {
  // Declared first and so destroyed last, after the session and the indicator that have their logs
  // in it. The home, settings and state folders also lie here, apart from the user's own.
  const vantorel::testing::TemporaryFolder folder;
  const auto logs = folder.path() / "logs";
  std::filesystem::create_directories(logs);
  XSession session(logs);
  if (session.unavailable()) {
    GTEST_SKIP() << *session.unavailable();
  }
  const auto runtime = folder.path() / "runtime";
  std::filesystem::create_directories(runtime);
  // The XDG rules require a runtime folder that only its owner can access.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // The program the indicator starts inherits this: a fixture machine, English texts,
  // and no user manager on the bus.
  const gui_testing::EnvironmentChanges environment{
      {"HOME", folder.path().string()},
      {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
      {"XDG_STATE_HOME", (folder.path() / "state").string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"VANTOREL_SENSORS_SYSFS_ROOT",
       (std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop").string()},
      {"LANGUAGE", "en"},
      {"LC_ALL", "C.UTF-8"},
      {"LANG", std::nullopt},
      {"SESSION_MANAGER", std::nullopt}};
  ChildProcess indicator(
      {(std::filesystem::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensors-menubar").string()},
      environment, logs / "indicator");
  ASSERT_TRUE(indicator.started());

  GError* error = nullptr;
  // Connects to the bus of this session by address, not to the one the test itself may have been
  // started under. The message bus flag makes the connection register with the bus, without which
  // it could not call other programs by name.
  const std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      session.busAddress().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  // The message is read only on failure, when the error is set.
  ASSERT_TRUE(bus) << error->message;
  // The name carries the process id, so the wait below is for the item of this very indicator and
  // not for another one.
  const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(indicator.pid()) + "-1";
  ASSERT_TRUE(gui_testing::waitUntil([&] { return hasOwner(bus.get(), item); }, 20s))
      << indicator.standardError();

  presentation::StringTables tables(std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "locale");
  // Windows are recognised by their title, so the language here must match the LANGUAGE given to
  // the indicator above.
  const std::string title = tables.localized(presentation::text_keys::historyWindow, {"en"});
  XDisplay display;
  ASSERT_TRUE(display.isOpen());
  // Looks at the display afresh on every call, which is what lets the waits below see a window
  // appear.
  const auto historyWindows = [&] {
    std::size_t count = 0;
    for (const auto window : display.stack()) {
      count += display.title(window) == title ? 1 : 0;
    }
    return count;
  };
  // The arguments are the item id, the event name, unused data and a timestamp of 0. A reply only
  // shows that the click was received, not that a window is open, hence the waits after it.
  const auto clickHistory = [&] {
    return call(bus.get(), item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", static_cast<int>(historyItem), "clicked",
                              g_variant_new_int32(0), 0U));
  };

  ASSERT_TRUE(clickHistory());
  EXPECT_TRUE(gui_testing::waitUntil([&] { return historyWindows() == 1; }, 60s))
      << indicator.standardError();
  ASSERT_TRUE(hasOwner(bus.get(), appId));

  // The program runs now: the second start hands the request to it, which shows the
  // window it has.
  ASSERT_TRUE(clickHistory());
  // On success this takes the full 3 s, since a second window would need time to appear. The check
  // after it is still needed: no window at all would pass here as well.
  EXPECT_FALSE(gui_testing::waitUntil([&] { return historyWindows() > 1; }, 3s));
  EXPECT_EQ(historyWindows(), 1U);

  // The program was started by the indicator, not by the test: it is asked to quit.
  GVariantBuilder parameters;
  // Both builders stay empty, as "quit" is sent without a parameter or platform data;
  // g_variant_new consumes them.
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("av"));
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  EXPECT_TRUE(call(bus.get(), appId, "/com/dostrevel/vantorel/sensors", "org.gtk.Actions",
                   "Activate", g_variant_new("(sava{sv})", "quit", &parameters, &platformData)));
  // The reply to the action may come before the program has ended, so the test waits until its
  // name is free.
  EXPECT_TRUE(gui_testing::waitUntil([&] { return !hasOwner(bus.get(), appId); }, 10s));
}

}  // namespace
}  // namespace vantorel::menubar
