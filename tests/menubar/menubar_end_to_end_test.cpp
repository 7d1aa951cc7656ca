// The real indicator, signed by the build, on a private session bus with a stand-in
// panel (fake_status_notifier_watcher.py), reading a real agent over a fixture machine.
#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "digit_reader.hpp"
#include "history/history_database.hpp"
#include "history/history_query.hpp"
#include "temporary_folder.hpp"

namespace vantorel::menubar {
namespace {

using namespace std::chrono_literals;
using agent::testing::agentEnvironment;
using agent::testing::AgentProcess;
using ::testing::HasSubstr;
using vantorel::testing::TemporaryFolder;

// The program runs from the build's bin folder, where its .codesign file lies beside it. Tests
// that need another state of the signature work on a copy made by indicatorCopy().
const std::filesystem::path buildBin = VANTOREL_BUILD_BIN_DIR;
const std::filesystem::path indicatorProgram = buildBin / "vantorel-sensors-menubar";

// A fixture machine is a folder holding a sysfs tree, chosen by its name.
std::filesystem::path machine(const std::string& name) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / name;
}

// How long a test waits for what it expects, and for a reply on the bus: enough for a
// sanitizer build on a loaded machine. A test that passes never waits it out.
constexpr std::chrono::milliseconds patience = 60s;

// Polls every 50 ms. The condition is tried before the clock is looked at, so it runs at least
// once even with a timeout of zero. A condition that blocks, as a bus call can, is not cut short
// and may carry the wait past the timeout.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// unique_ptr skips the deleter for a null pointer, so a failed call can be held as an empty
// Variant and tested like a bool.
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A session bus of the test's own, the stand-in panel on it, and a connection to it.
class PanelBus {
 public:
  // Starts the daemon in the initialiser list, then connects in the body. A constructor cannot
  // return a failure, so callers ask up() before they use the bus.
  explicit PanelBus(const std::filesystem::path& folder)
      : address_("unix:path=" + (folder / "bus").string()),
        daemon_({.program = "/usr/bin/dbus-daemon",
                 .arguments = {"--session", "--nofork", "--nopidfile", "--address=" + address_},
                 .environment = {{"PATH", "/usr/bin:/bin"}},
                 .passedSockets = {},
                 .passedNames = {}}) {
    // The socket's file appears when the daemon binds it, a moment before it listens: a
    // connection refused in between is tried again.
    std::string refusal = "the bus daemon made no socket";
    const bool connected = eventually(
        [&] {
          if (!std::filesystem::exists(folder / "bus")) {
            return false;
          }
          // GLib wants the error pointer to be null on entry, so each attempt starts with a fresh
          // one.
          GError* error = nullptr;
          // The message bus flag makes GLib say Hello to the daemon and get a unique name; without
          // it this would be a plain peer connection, on which calls to names on the bus do not
          // work.
          bus_ = g_dbus_connection_new_for_address_sync(
              address_.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, &error);
          if (bus_ == nullptr) {
            // Each refusal replaces the one before, so the failure reported at the end gives the
            // latest reason.
            refusal = error->message;
            g_error_free(error);
          }
          return bus_ != nullptr;
        },
        patience);
    if (!connected) {
      ADD_FAILURE() << refusal;
    }
  }
  // This body runs before the members are destroyed, so the connection is closed while the daemon
  // is still there to talk to.
  ~PanelBus() {
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  PanelBus(const PanelBus&) = delete;
  PanelBus& operator=(const PanelBus&) = delete;

  bool up() const { return bus_ != nullptr; }
  const std::string& address() const { return address_; }

  // Starts the stand-in panel and waits until it owns the watcher's name.
  bool startWatcher() {
    // Kept in a member, so the panel runs until the PanelBus goes. It is not started by the
    // constructor because one test needs an indicator that finds no panel.
    watcher_ = std::make_unique<AgentProcess>(AgentProcess::Options{
        .program = "/usr/bin/python3",
        .arguments = {VANTOREL_FAKE_WATCHER_SCRIPT},
        .environment = {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}},
        .passedSockets = {},
        .passedNames = {}});
    return eventually([&] { return hasOwner("org.kde.StatusNotifierWatcher"); }, patience);
  }

  // Starts a stand-in for the running app, which logs its calls to `log`.
  bool startApplication(const std::filesystem::path& log) {
    // Started apart from the bus, so that a test can click while no app is running and again once
    // one is.
    application_ = std::make_unique<AgentProcess>(AgentProcess::Options{
        .program = "/usr/bin/python3",
        .arguments = {VANTOREL_FAKE_APPLICATION_SCRIPT, log.string()},
        .environment = {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}},
        .passedSockets = {},
        .passedNames = {}});
    return eventually([&] { return hasOwner("com.dostrevel.vantorel.sensors"); }, patience);
  }

  // Starts python3-dbusmock's stand-in notification server, which keeps every call.
  bool startNotifications() {
    notifications_ = std::make_unique<AgentProcess>(AgentProcess::Options{
        .program = "/usr/bin/python3",
        .arguments = {"-m", "dbusmock", "--session", "--template", "notification_daemon"},
        .environment = {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}},
        .passedSockets = {},
        .passedNames = {}});
    return eventually([&] { return hasOwner("org.freedesktop.Notifications"); }, patience);
  }

  // The two arguments of a Notify call that the tests look at.
  struct Notification {
    std::string appName;
    std::string summary;
  };

  // The notifications sent so far, oldest first.
  std::vector<Notification> notifications() {
    // The mock answers with an array of calls, each a time and a list of boxed arguments. A failed
    // call gives an empty list, which a waiting test takes as nothing sent yet.
    Variant reply(call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.DBus.Mock", "GetMethodCalls",
                       g_variant_new("(s)", "Notify")));
    std::vector<Notification> sent;
    if (!reply) {
      return sent;
    }
    // The reply is a tuple, and the array is its first member. g_variant_get_child_value() returns
    // a reference of its own, released after the loop.
    GVariant* calls = g_variant_get_child_value(reply.get(), 0);
    for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
      guint64 time = 0;
      GVariant* arguments = nullptr;
      // The @ hands out the argument list as a GVariant with its own reference, so it is released
      // in each round.
      g_variant_get_child(calls, i, "(t@av)", &time, &arguments);
      // Each argument is boxed in a variant: the first call fetches the box, the second its
      // content. An argument that is not a string reads as empty.
      const auto text = [&](gsize index) {
        GVariant* boxed = g_variant_get_child_value(arguments, index);
        GVariant* value = g_variant_get_variant(boxed);
        std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                              ? g_variant_get_string(value, nullptr)
                              : "";
        g_variant_unref(value);
        g_variant_unref(boxed);
        return out;
      };
      // Notify takes the app name, the id to replace, the icon and then the summary, which puts
      // the two wanted texts at 0 and 3.
      sent.push_back({text(0), text(3)});
      g_variant_unref(arguments);
    }
    g_variant_unref(calls);
    return sent;
  }

  // The server saying that notification `id` was clicked.
  void activateNotification(guint32 id) {
    // Passing the builder to g_variant_new() below ends and clears it, so nothing is left to free
    // here.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&arguments, "v", g_variant_new_uint32(id));
    // The signal carries the notification's id and an action key; "default" is the key for a click
    // on the notification itself.
    g_variant_builder_add(&arguments, "v", g_variant_new_string("default"));
    Variant reply(call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.DBus.Mock", "EmitSignal",
                       g_variant_new("(sssav)", "org.freedesktop.Notifications", "ActionInvoked",
                                     "us", &arguments)));
    EXPECT_TRUE(reply) << "ActionInvoked";
  }

  // Asks the bus daemon itself, which answers whether or not the name is taken. A failed call
  // leaves `owned` at FALSE and so reads as not there yet.
  bool hasOwner(const char* name) {
    Variant reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", g_variant_new("(s)", name)));
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply.get(), "(b)", &owned);
    }
    return owned != FALSE;
  }

  // The items the panel was given.
  std::vector<std::string> registeredItems() {
    Variant reply(call(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")));
    std::vector<std::string> items;
    if (!reply) {
      return items;
    }
    // Properties.Get wraps its value in a variant; unpacking "(v)" yields the string array inside,
    // with a reference to release.
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    GVariantIter iter;
    g_variant_iter_init(&iter, boxed);
    const gchar* item = nullptr;
    // With &s the text is borrowed from `boxed` and not copied, so emplace_back has to copy it
    // before `boxed` is released.
    while (g_variant_iter_next(&iter, "&s", &item)) {
      items.emplace_back(item);
    }
    g_variant_unref(boxed);
    return items;
  }

  // Reads one property of the status notifier item. The result is empty when the call fails, for
  // instance because the item or the property does not exist.
  Variant property(const std::string& item, const char* name) {
    Variant reply(call(item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                       "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name)));
    if (!reply) {
      return nullptr;
    }
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    // The reference that g_variant_get() gave is passed to the Variant without sinking, since it
    // is already an owned one.
    return Variant(value);
  }

  // A missing property, a value of another type and an empty text all read as "", so a check
  // against "" means that a panel finds no text there.
  std::string stringProperty(const std::string& item, const char* name) {
    const Variant value = property(item, name);
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
               ? g_variant_get_string(value.get(), nullptr)
               : "";
  }

  // The tooltip's title and text.
  std::pair<std::string, std::string> toolTip(const std::string& item) {
    const Variant value = property(item, "ToolTip");
    if (!value) {
      return {};
    }
    const gchar* title = nullptr;
    const gchar* text = nullptr;
    // The tooltip consists of icon name, pixmaps, title and text; the null pointers skip the first
    // two. The & texts belong to `value`, and the returned pair copies them before it is released.
    g_variant_get(value.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &text);
    return {title, text};
  }

  // One menu line with the protocol's defaults filled in. A toggleState of -1 marks a line that
  // has no toggle, while 0 and 1 are off and on.
  struct Line {
    int id;
    std::string label;
    bool enabled;
    std::string type;
    int toggleState;
  };

  // The menu as the panel fetches it.
  std::vector<Line> menu(const std::string& item) {
    // An empty list of names asks for all properties; the null ends the list for the ^as format.
    const gchar* names[] = {nullptr};
    // Parent 0 is the root, and depth -1 sets no limit, so one call brings the whole menu.
    Variant reply(call(item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii^as)", 0, -1, names)));
    std::vector<Line> lines;
    if (!reply) {
      return lines;
    }
    GVariant* children = nullptr;
    // The reply holds a revision and the root as id, properties and children. Just the children
    // are kept, each of them boxed in a variant.
    g_variant_get(reply.get(), "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    // Unlike g_variant_iter_loop(), g_variant_iter_next() leaves each child to the caller, so it
    // is released at the end of the round.
    while (g_variant_iter_next(&iter, "v", &child)) {
      gint32 id = 0;
      GVariant* properties = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &id, &properties, nullptr);
      // dbusmenu leaves out properties that have their default value, so the line starts as
      // enabled and standard and is changed by what the reply names.
      Line line{id, "", true, "standard", -1};
      const gchar* text = nullptr;
      // A lookup that finds nothing leaves its target untouched, so `text` stays null for a line
      // without a label, such as a separator.
      g_variant_lookup(properties, "label", "&s", &text);
      line.label = text == nullptr ? "" : text;
      gboolean enabled = TRUE;
      g_variant_lookup(properties, "enabled", "b", &enabled);
      line.enabled = enabled != FALSE;
      const gchar* type = nullptr;
      if (g_variant_lookup(properties, "type", "&s", &type)) {
        line.type = type;
      }
      // Without this property the -1 set above remains.
      g_variant_lookup(properties, "toggle-state", "i", &line.toggleState);
      lines.push_back(line);
      g_variant_unref(properties);
      g_variant_unref(child);
    }
    g_variant_unref(children);
    return lines;
  }

  // Sends the event a panel sends for a click. The data and the timestamp are mere fillers. The
  // reply shows that the event was taken, not that its effect is there, so callers wait for the
  // effect with eventually().
  void click(const std::string& item, int id) {
    Variant reply(call(item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U)));
    // A reply is expected even when the click is on Quit.
    EXPECT_TRUE(reply) << "click on " << id;
  }

 private:
  // Takes over the floating `parameters` on both paths and returns an owned reply, which callers
  // put straight into a Variant. Errors are not kept: a call that fails or times out returns null.
  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters) {
    if (bus_ == nullptr) {
      // With no connection there is no call to consume the floating value, so it is sunk and
      // released here.
      g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    // The time limit is in milliseconds, 60,000 here, the same measure the waiting loops use.
    return g_dbus_connection_call_sync(bus_, destination, path, interface, method, parameters,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       static_cast<int>(patience.count()), nullptr, nullptr);
  }

  // Declared before daemon_ because the daemon's arguments are built from it, and members are
  // initialised in the order of declaration.
  std::string address_;
  AgentProcess daemon_;
  std::unique_ptr<AgentProcess> watcher_;
  std::unique_ptr<AgentProcess> application_;
  std::unique_ptr<AgentProcess> notifications_;
  GDBusConnection* bus_ = nullptr;
};

// Gives each test a folder and a bus of its own, so that neither the user's session nor another
// test's files come into play. Agents and indicators belong to the test body and so end before the
// bus and the folder do.
class MenubarEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(runtime());
    // A runtime directory is meant for its owner alone, so the others' permissions are taken away
    // before a program uses it.
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    // The shell command fails as well when python3 itself is missing, so this one check covers the
    // interpreter and both modules.
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import dbus, gi' >/dev/null 2>&1") != 0) {
      // The skip returns from SetUp() with bus_ still null; GoogleTest then leaves out the test
      // body, which would use it.
      GTEST_SKIP() << "needs dbus-daemon and python3-dbus with python3-gi";
    }
    bus_ = std::make_unique<PanelBus>(folder_.path());
    // A fatal failure in SetUp() also keeps the test body from running, so the tests need not
    // check the connection again.
    ASSERT_TRUE(bus_->up());
  }

  // These folders are the ones startIndicator() puts into the environment, so a test looks for
  // files where the indicator was told to write them.
  std::filesystem::path runtime() const { return folder_.path() / "runtime"; }
  std::filesystem::path config() const { return folder_.path() / "config"; }
  std::filesystem::path state() const { return folder_.path() / "state"; }

  // The readings in the indicator's history file so far.
  std::vector<history::HistoryRow> storedReadings() const {
    const auto file = state() / "vantorel-sensors" / "history.sqlite3";
    if (!std::filesystem::exists(file)) {
      return {};
    }
    // Opened without creating, so that looking does not make the database the indicator is
    // expected to make.
    auto opened = history::HistoryDatabase::open(file, {.create = false});
    // A database that cannot be opened yet, perhaps because it is just being set up, counts as
    // having no readings, and the waiting test asks again.
    auto* db = std::get_if<std::unique_ptr<history::HistoryDatabase>>(&opened);
    if (db == nullptr) {
      return {};
    }
    // An hour on either side of now leaves room for rows whose time is not the moment of the
    // query.
    auto rows = history::queryHistory(**db, {.from = history::Clock::now() - std::chrono::hours{1},
                                             .to = history::Clock::now() + std::chrono::hours{1}});
    auto* found = std::get_if<std::vector<history::HistoryRow>>(&rows);
    return found == nullptr ? std::vector<history::HistoryRow>{} : *found;
  }

  // Returns once the agent's socket is there, so an indicator started next can connect. The caller
  // has to keep the result for as long as the agent should run.
  std::unique_ptr<AgentProcess> startAgent(const std::string& fixture) {
    auto agent = std::make_unique<AgentProcess>(
        AgentProcess::Options{.program = agent::testing::agentProgram(),
                              .arguments = {"--agent"},
                              .environment = agentEnvironment(runtime(), machine(fixture)),
                              .passedSockets = {},
                              .passedNames = {}});
    // A function that returns a value cannot use ASSERT, so a missing socket is recorded and the
    // test goes on to fail at its own checks.
    EXPECT_TRUE(agent::testing::waitForSocket(runtime() / std::string(agent::widgetsServiceName)))
        << agent->standardError();
    return agent;
  }

  // `changes` are set last, over the test's environment.
  std::unique_ptr<AgentProcess> startIndicator(
      const std::filesystem::path& program,
      const std::map<std::string, std::string>& changes = {}) {
    // The indicator gets no fixture machine of its own; the fixture is named to the agent alone,
    // and its numbers arrive over the socket.
    auto environment = agentEnvironment(runtime(), std::nullopt);
    environment.erase("VANTOREL_SENSORS_SYSFS_ROOT");
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    environment["XDG_CONFIG_HOME"] = config().string();
    environment["HOME"] = folder_.path().string();
    environment["XDG_STATE_HOME"] = state().string();
    // The expected texts are English with a comma in 2,379, so the language is fixed rather than
    // taken from the machine.
    environment["LANG"] = "en_US.UTF-8";
    for (const auto& [name, value] : changes) {
      environment[name] = value;
    }
    return std::make_unique<AgentProcess>(AgentProcess::Options{.program = program,
                                                                .arguments = {},
                                                                .environment = environment,
                                                                .passedSockets = {},
                                                                .passedNames = {}});
  }

  // The item's bus name once the panel lists it.
  std::string registeredItem() {
    // Stays empty when no item is listed in time, which the tests check before they use it.
    std::string item;
    eventually(
        [&] {
          const auto items = bus_->registeredItems();
          // The first item is the right one while a single indicator runs; a test that starts
          // several looks for the name by process id.
          item = items.empty() ? "" : items.front();
          return !item.empty();
        },
        patience);
    return item;
  }

  bool labelBecomes(const std::string& item, const std::string& label,
                    std::chrono::milliseconds timeout = patience) {
    // The indicator puts its reading into the Title property, which makes it easy to wait for.
    return eventually([&] { return bus_->stringProperty(item, "Title") == label; }, timeout);
  }

  // Declared before bus_, so the folder with the bus socket is removed after the bus is gone.
  TemporaryFolder folder_;
  std::unique_ptr<PanelBus> bus_;
};

// Follows one reading from the fixture through the agent to each place it appears: title, history
// file, icon pixels, tooltip and menu. The panel comes last on purpose, so the message about
// waiting is tested as well.
TEST_F(MenubarEndToEnd, WaitsForThePanelThenShowsTheFixtureReadings) {
  const auto agent = startAgent("intel-laptop");
  const auto indicator = startIndicator(indicatorProgram);
  // Started before any panel: it waits, and says so once.
  ASSERT_TRUE(eventually([&] { return !indicator->standardError().empty(); }, patience));
  // A missing panel must not end the program; the message alone would also fit one that gave up.
  ASSERT_TRUE(indicator->running());
  // Started only after the message was seen, so the indicator has to notice a panel that comes
  // later.
  ASSERT_TRUE(bus_->startWatcher());
  const std::string item = registeredItem();
  ASSERT_THAT(item, ::testing::StartsWith("org.kde.StatusNotifierItem-"))
      << indicator->standardError();

  ASSERT_TRUE(labelBecomes(item, "52°C")) << indicator->standardError();
  // What it shows, it keeps.
  std::vector<history::HistoryRow> stored;
  ASSERT_TRUE(eventually(
      [&] {
        // The rows are kept from the successful round, so the checks below look at the same ones
        // that ended the wait.
        stored = storedReadings();
        return !stored.empty();
      },
      patience));
  ASSERT_TRUE(stored.front().chipCelsius.has_value());
  // The mean is a floating-point number, so it is rounded to whole degrees as in the label.
  EXPECT_EQ(std::lround(stored.front().chipCelsius->mean), 52);
  ASSERT_EQ(stored.front().fanRPM.size(), 1U);
  EXPECT_EQ(stored.front().fanRPM[0].mean, 2379);
  // The number is in the icon only: no label beside it, no icon name a host would prefer.
  EXPECT_EQ(bus_->stringProperty(item, "XAyatanaLabel"), "");
  EXPECT_EQ(bus_->stringProperty(item, "IconName"), "");
  EXPECT_EQ(bus_->stringProperty(item, "Id"), "com.dostrevel.vantorel.menubar");
  EXPECT_EQ(bus_->stringProperty(item, "Status"), "Active");
  // The menu is given as an object path and not as a string, so stringProperty() would return ""
  // for it.
  const Variant menuPath = bus_->property(item, "Menu");
  ASSERT_TRUE(menuPath);
  EXPECT_STREQ(g_variant_get_string(menuPath.get(), nullptr), "/MenuBar");
  const Variant pixmaps = bus_->property(item, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_GE(g_variant_n_children(pixmaps.get()), 1U);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    // The @ay gives a new reference to the pixel bytes for each size, released at the end of the
    // round.
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
    gsize length = 0;
    const auto* argb =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
    // Each pixel takes four bytes, so a 22 by 22 icon would need 1,936. Checked first because the
    // lambda below indexes by width and height.
    ASSERT_EQ(length, static_cast<gsize>(width) * height * 4);
    // Reads the number back from the picture at each size offered, so a size at which the digits
    // cannot be told apart fails with its width.
    EXPECT_EQ(vantorel::menubar::testing::readDigits(
                  width, height,
                  [&](int x, int y) {
                    // The first byte of an ARGB pixel is its alpha, and only full opacity counts
                    // as ink. At width 22 the pixel x = 3, y = 2 starts at byte (2 * 22 + 3) * 4 =
                    // 188.
                    return argb[(static_cast<std::size_t>(y) * width + x) * 4] == 0xff;
                  }),
              "52")
        << width << " px";
    g_variant_unref(bytes);
  }

  const auto [title, text] = bus_->toolTip(item);
  EXPECT_EQ(title, "Vantorel Sensors");
  // A sensor the fixture does not give is shown as a dash and keeps its line, so the order stays
  // the same.
  EXPECT_EQ(text, "CPU: –\nGPU: –\nChip: 52°C\nBattery: 30°C\nSSD: 42°C\nFans: 2,379 RPM");

  const auto menu = bus_->menu(item);
  std::vector<std::string> labels;
  labels.reserve(menu.size());
  for (const auto& line : menu) {
    // Separators carry no label; the dashes make their places visible in the comparison.
    labels.push_back(line.type == "separator" ? "---" : line.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"CPU: –", "GPU: –", "Chip: 52°C", "Battery: 30°C",
                                              "SSD: 42°C", "Fans: 2,379 RPM", "---",
                                              "Open Vantorel Sensors", "History…", "Start at login",
                                              "Warn when hot", "---", "Quit"}));
  // The first six lines are readings, which are there to be read and not clicked. The second bound
  // keeps a short menu from being read past its end.
  for (std::size_t i = 0; i < 6 && i < menu.size(); ++i) {
    EXPECT_FALSE(menu[i].enabled) << menu[i].label;
  }
  // Comparing the whole output proves that the message came once and that nothing else was
  // reported during the run.
  EXPECT_EQ(indicator->standardError(),
            "vantorel-sensors-menubar: no StatusNotifierWatcher on the session bus; waiting for "
            "a panel that shows status notifier items\n");
}

// A copy of the indicator in a folder of its own, with the build's string tables beside
// it so that it speaks English rather than keys. `signature` says what goes with it.
enum class CopySignature { none, forAnotherFile };

// Lays out bin and share as the build does and returns the program's path. Neither the link nor
// the copy replaces an existing one, so each call needs a folder without an earlier copy.
std::filesystem::path indicatorCopy(const std::filesystem::path& folder, CopySignature signature) {
  const auto bin = folder / "copy" / "bin";
  const auto share = folder / "copy" / "share" / "vantorel-sensors";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(share);
  std::filesystem::create_directory_symlink(
      std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "locale", share / "locale");
  auto copy = bin / "vantorel-sensors-menubar";
  std::filesystem::copy_file(indicatorProgram, copy);
  if (signature == CopySignature::forAnotherFile) {
    // The signature is copied first and the program changed after, so the file is there but no
    // longer fits. Without this branch the copy has no signature file at all.
    std::filesystem::copy_file(indicatorProgram.string() + ".codesign",
                               copy.string() + ".codesign");
    // The stream is a temporary and closes at the end of the statement, so the bytes are written
    // before anyone starts the program.
    std::ofstream(copy, std::ios::app | std::ios::binary) << "changed after signing";
  }
  return copy;
}

// A file that does not exist yet reads as empty, so a test can poll it before the program that
// writes it has run.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stand-in for the app's program beside an indicator copy made by indicatorCopy(): each
// start appends its arguments as one line to the file returned.
std::filesystem::path fakeAppProgram(const std::filesystem::path& folder) {
  const auto started = folder / "copy" / "app-started";
  const auto program = folder / "copy" / "bin" / "vantorel-sensors";
  // A start without arguments adds just a line break, and one with --history adds that word and a
  // line break. Appending keeps earlier starts, so tests can count them. The file must be closed
  // before it is run, which the end of the statement sees to.
  std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << started.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return started;
}

// The laptop fixture with every processor and board temperature at 97 °C.
std::filesystem::path hotMachine(const std::filesystem::path& folder) {
  const auto hot = folder / "hot-laptop";
  // Works on a copy because the fixture is shared by other tests. Links stay links, so the tree
  // keeps its shape.
  std::filesystem::copy(
      machine("intel-laptop"), hot,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  for (const char* device :
       {"platform/coretemp.0", "platform/thinkpad_hwmon", "virtual/thermal/thermal_zone0"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(hot / "sys" / "devices" / device)) {
      const std::string name = entry.path().filename().string();
      // Matches names such as temp1_input and leaves limits such as temp1_max as they are.
      if (entry.is_regular_file() && name.starts_with("temp") && name.ends_with("_input")) {
        // The kernel gives these values in thousandths of a degree, so 97000 is 97 °C.
        std::ofstream(entry.path()) << "97000\n";
      }
    }
  }
  // The caller passes this root to the agent in place of a fixture's path.
  return hot;
}

TEST_F(MenubarEndToEnd, AHotMachineWarnsOncePerEpisodeAndTheWarningOpensTheHistory) {
  // Checked here and not in SetUp(), since no other test needs this module.
  if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs python3-dbusmock";
  }
  ASSERT_TRUE(bus_->startWatcher());
  ASSERT_TRUE(bus_->startNotifications());
  const auto appLog = folder_.path() / "app.log";
  ASSERT_TRUE(bus_->startApplication(appLog));
  // The test build of the agent serves the unsigned copy, whose bundle holds the stand-in
  // for the app's program.
  const auto agent = std::make_unique<AgentProcess>(
      AgentProcess::Options{.program = agent::testing::harnessProgram(),
                            .arguments = {"--idle-limit", "100000", "--admit-same-user"},
                            .environment = agentEnvironment(runtime(), hotMachine(folder_.path())),
                            .passedSockets = {},
                            .passedNames = {}});
  ASSERT_TRUE(agent::testing::waitForSocket(runtime() / std::string(agent::widgetsServiceName)))
      << agent->standardError();
  const auto indicatorFile = indicatorCopy(folder_.path(), CopySignature::none);
  // Has to come after indicatorCopy(), which makes the bin folder; opening a stream does not
  // create folders.
  const auto appStarts = fakeAppProgram(folder_.path());
  // Taken before the indicator starts, so the time measured is at least as long as the hot spell
  // and a slow start cannot make the 30 s check fail.
  const auto started = std::chrono::steady_clock::now();
  const auto indicator = startIndicator(indicatorFile);
  const std::string item = registeredItem();
  ASSERT_TRUE(labelBecomes(item, "97°C")) << indicator->standardError();

  // Hot from its first reading on, it warns once the reading has stayed hot for 30 s.
  ASSERT_TRUE(eventually([&] { return !bus_->notifications().empty(); }, 60s))
      << indicator->standardError();
  // The lower bound catches a warning given at the first hot reading.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30s);
  auto sent = bus_->notifications();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].summary, "Chip at 97 °C");
  EXPECT_EQ(sent[0].appName, "Vantorel Sensors");

  // Still hot three polls later: the same episode, no second warning.
  std::this_thread::sleep_for(16s);
  EXPECT_EQ(bus_->notifications().size(), 1U);

  // Clicking the warning opens the history window: the program is started with
  // --history, which hands it to the running app. Not the main window.
  bus_->activateNotification(1);
  // The whole file is compared, so a second start or an extra argument would fail too.
  EXPECT_TRUE(eventually([&] { return fileText(appStarts) == "--history\n"; }, patience))
      << fileText(appStarts) << indicator->standardError();
  EXPECT_EQ(fileText(appLog), "");

  // Turned off, the choice is kept in the defaults file.
  bus_->click(item, 34);  // "Warn when hot"
  EXPECT_TRUE(eventually(
      [&] {
        // Opened anew in each round, since the file may not exist at first or may be replaced when
        // it is saved.
        std::ifstream file(config() / "vantorel-sensors" / "defaults.ini");
        return std::string(std::istreambuf_iterator<char>(file), {})
                   .find("sensors.heatWarningsOff=true") != std::string::npos;
      },
      patience));
  EXPECT_TRUE(indicator->running());
}

// No agent is started here, so nothing listens in the runtime folder and the indicator has to
// explain that by itself.
TEST_F(MenubarEndToEnd, AnAgentSwitchedOffIsToldInTheTooltipAndTheFirstLine) {
  ASSERT_TRUE(bus_->startWatcher());
  const auto indicator = startIndicator(indicatorProgram);
  const std::string item = registeredItem();
  ASSERT_FALSE(item.empty()) << indicator->standardError();
  const std::string off =
      "The sensors agent is off. Turn on “Run the sensors agent in the background” in Vantorel "
      "Sensors.";
  // The second member is the tooltip's text; the title holds the program's name.
  ASSERT_TRUE(eventually([&] { return bus_->toolTip(item).second == off; }, patience))
      << bus_->toolTip(item).second;
  EXPECT_EQ(bus_->stringProperty(item, "Title"), "–");
  // Without a number, the thermometer.
  EXPECT_EQ(bus_->stringProperty(item, "IconName"), "com.dostrevel.vantorel.sensors-symbolic");
  const auto menu = bus_->menu(item);
  ASSERT_FALSE(menu.empty());
  // The explanation stands where the readings would begin, for panels that show no tooltip.
  EXPECT_EQ(menu.front().label, off);
  EXPECT_FALSE(menu.front().enabled);
}

// Drives the menu by the ids of its lines, 31 for the login entry and 33 for Quit, and checks the
// effect in the menu and on disk.
TEST_F(MenubarEndToEnd, StartAtLoginWritesAndRemovesTheAutostartEntryAndQuitEnds) {
  ASSERT_TRUE(bus_->startWatcher());
  const auto indicator = startIndicator(indicatorProgram);
  const std::string item = registeredItem();
  ASSERT_FALSE(item.empty()) << indicator->standardError();
  const auto entry = config() / "autostart" / "com.dostrevel.vantorel.menubar.desktop";
  // Fetches the menu again at each call, so it shows the state after a click. It gives -1 if the
  // line is missing, which equals neither state waited for.
  const auto toggleState = [&] {
    for (const auto& line : bus_->menu(item)) {
      if (line.label == "Start at login") {
        return line.toggleState;
      }
    }
    return -1;
  };
  // The configuration folder is new, so there is no entry and the toggle starts as off.
  EXPECT_EQ(toggleState(), 0);

  bus_->click(item, 31);
  ASSERT_TRUE(eventually([&] { return toggleState() == 1; }, patience));
  // Read only once the menu shows the toggle as on, since the click's reply does not promise a
  // written file.
  std::ifstream file(entry);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_THAT(text, HasSubstr("\nExec=" + indicatorProgram.string() + "\n"));

  // The same line switches back, which has to remove the file and not merely mark it.
  bus_->click(item, 31);
  ASSERT_TRUE(eventually([&] { return toggleState() == 0; }, patience));
  EXPECT_FALSE(std::filesystem::exists(entry));

  bus_->click(item, 33);
  // An exit code of 0 shows that Quit ended the program in order and not by a crash.
  EXPECT_EQ(indicator->waitForExit(patience), 0);
}

// Runs one agent and one panel for both cases and starts a differently signed copy in each, so the
// text shown depends on the signature alone.
TEST_F(MenubarEndToEnd, ACopyTheAgentRefusesSaysWhy) {
  const struct {
    CopySignature signature;
    const char* text;
  } cases[] = {
      {CopySignature::none,
       "This copy of the indicator is not signed, so the sensors agent does not serve it. Use "
       "the indicator installed with Vantorel Sensors."},
      {CopySignature::forAnotherFile,
       "This copy of the indicator does not match its signature, so the sensors agent does not "
       "serve it. Reinstall Vantorel Sensors."},
  };
  const auto agent = startAgent("intel-laptop");
  ASSERT_TRUE(bus_->startWatcher());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A folder for each case, because indicatorCopy() does not write over an earlier copy.
    // Declared before the indicator, it is removed only after that process is gone.
    const TemporaryFolder folder;
    const auto indicator = startIndicator(indicatorCopy(folder.path(), c.signature));
    // The item's bus name ends in -<pid>-1; appended piece by piece, as GCC 12 takes
    // `"-" + std::to_string(...)` for an overlapping copy (-Wrestrict).
    std::string ownSuffix = "-";
    // The panel may still list the indicator of the case before, so the item is found by process
    // id: for 4711 the name has to end in -4711-1.
    ownSuffix += std::to_string(indicator->pid());
    ownSuffix += "-1";
    std::string item;
    ASSERT_TRUE(eventually(
        [&] {
          // Looks through all items, since the first may be the older one.
          for (const auto& name : bus_->registeredItems()) {
            if (name.ends_with(ownSuffix)) {
              item = name;
            }
          }
          return !item.empty();
        },
        patience))
        << indicator->standardError();
    EXPECT_TRUE(eventually([&] { return bus_->toolTip(item).second == c.text; }, patience))
        << bus_->toolTip(item).second;
    EXPECT_EQ(bus_->stringProperty(item, "Title"), "–");
    const auto menu = bus_->menu(item);
    ASSERT_FALSE(menu.empty());
    // Both the tooltip and the first menu line give the reason, as they do when the agent is off.
    EXPECT_EQ(menu.front().label, c.text);
  }
}

// Clicks Open (30) and History (35) with no app on the bus and again with one. Two files tell the
// ways apart: `started` grows when the program is run, `calls` when the running app is called.
TEST_F(MenubarEndToEnd, OpenActivatesTheRunningAppOrStartsItAndHistoryStartsItWithHistory) {
  ASSERT_TRUE(bus_->startWatcher());
  // The indicator's bundle, with a stand-in for the app's program that notes its start.
  const auto indicator = startIndicator(indicatorCopy(folder_.path(), CopySignature::none));
  // Written after indicatorCopy() has made the folder and before the first click needs the
  // program.
  const auto started = fakeAppProgram(folder_.path());
  const std::string item = registeredItem();
  ASSERT_FALSE(item.empty()) << indicator->standardError();

  bus_->click(item, 30);  // no app on the bus: its program is started
  // A single line break means one start without arguments.
  EXPECT_TRUE(eventually([&] { return fileText(started) == "\n"; }, patience))
      << indicator->standardError();
  bus_->click(item, 35);  // "History…": started with --history
  EXPECT_TRUE(eventually([&] { return fileText(started) == "\n--history\n"; }, patience))
      << fileText(started) << indicator->standardError();

  const auto calls = folder_.path() / "app-calls";
  // From here on the app's name has an owner, which is what makes Open take the other way.
  ASSERT_TRUE(bus_->startApplication(calls));
  bus_->click(item, 30);  // the app runs: it is asked to show its window
  EXPECT_TRUE(eventually([&] { return fileText(calls) == "Activate\n"; }, patience))
      << fileText(calls);
  // With the app running, the history still goes through the program, which hands it over.
  bus_->click(item, 35);
  EXPECT_TRUE(eventually([&] { return fileText(started) == "\n--history\n--history\n"; }, patience))
      << fileText(started);
  // Still the one call from the Open click, so the history click did not also raise the main
  // window.
  EXPECT_EQ(fileText(calls), "Activate\n");
}

// Covers the way taken when nothing lies beside the indicator: the desktop entry names the program
// and PATH leads to it.
TEST_F(MenubarEndToEnd, WithoutTheBundlesProgramTheDesktopEntrysProgramIsStarted) {
  ASSERT_TRUE(bus_->startWatcher());
  // The copy's bundle has no app program; the installed desktop entry names one that is
  // found on PATH.
  const auto tools = folder_.path() / "tools";
  const auto applications = folder_.path() / "data" / "applications";
  std::filesystem::create_directories(tools);
  std::filesystem::create_directories(applications);
  const auto started = folder_.path() / "app-started";
  std::ofstream(tools / "fake-vantorel-sensors")
      << "#!/bin/sh\necho \"$@\" >> '" << started.string() << "'\n";
  // Without the execute permission a search along PATH would pass the script over.
  std::filesystem::permissions(tools / "fake-vantorel-sensors", std::filesystem::perms::owner_all);
  // Exec gives a bare name and not a path, so the start succeeds only if PATH is searched.
  std::ofstream(applications / "com.dostrevel.vantorel.sensors.desktop")
      << "[Desktop Entry]\nType=Application\nName=Vantorel Sensors\nExec=fake-vantorel-sensors\n";
  // The data folders are replaced so that the entry written above is found, and XDG_DATA_DIRS
  // names a folder that was not made, so an entry installed on the machine cannot be picked
  // instead.
  const auto indicator = startIndicator(indicatorCopy(folder_.path(), CopySignature::none),
                                        {{"PATH", tools.string() + ":/usr/bin:/bin"},
                                         {"XDG_DATA_HOME", (folder_.path() / "data").string()},
                                         {"XDG_DATA_DIRS", (folder_.path() / "no-data").string()}});
  const std::string item = registeredItem();
  ASSERT_FALSE(item.empty()) << indicator->standardError();

  bus_->click(item, 30);  // as the entry says
  EXPECT_TRUE(eventually([&] { return fileText(started) == "\n"; }, 5s))
      << fileText(started) << indicator->standardError();
  bus_->click(item, 35);  // the entry's program, with --history
  EXPECT_TRUE(eventually([&] { return fileText(started) == "\n--history\n"; }, 5s))
      << fileText(started) << indicator->standardError();
}

// What the systemd socket does for the agent: the test holds the listening sockets and
// starts an agent on them, and again once the first has ended itself.
int listeningAt(const std::filesystem::path& path) {
  // Close-on-exec keeps the descriptor out of programs the test starts, unless it is handed over
  // on purpose as a passed socket.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The address starts as zeros and the copy below stops one byte short of the field, so the path
  // stays terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // From here on the kernel queues connections even while no agent runs, so a client can connect
  // first and be served later.
  EXPECT_EQ(::listen(fd, SOMAXCONN), 0);
  return fd;
}

// The test owns the sockets throughout, so they outlive the first agent. A different machine
// behind the second one makes the new reading impossible to confuse with a value kept from before.
TEST_F(MenubarEndToEnd, ReconnectsAfterTheAgentsIdleExit) {
  const int app = listeningAt(runtime() / std::string(agent::appServiceName));
  const int widgets = listeningAt(runtime() / std::string(agent::widgetsServiceName));
  // Each call starts an agent on the same two sockets; only the fixture differs.
  const auto harness = [&](const std::string& fixture) {
    // The test build of the agent, ending itself after a second without work.
    return std::make_unique<AgentProcess>(AgentProcess::Options{
        .program = agent::testing::harnessProgram(),
        .arguments = {"--idle-check", "0.25", "--idle-limit", "1", "--admit-same-user"},
        .environment = agentEnvironment(runtime(), machine(fixture)),
        .passedSockets = {app, widgets},
        .passedNames = "com.dostrevel.vantorel.sensors.agent.socket:"
                       "com.dostrevel.vantorel.sensors.agent.socket"});
  };
  ASSERT_TRUE(bus_->startWatcher());
  auto first = harness("intel-laptop");
  const auto indicator = startIndicator(indicatorProgram);
  const std::string item = registeredItem();
  ASSERT_FALSE(item.empty()) << indicator->standardError();
  ASSERT_TRUE(labelBecomes(item, "52°C")) << first->standardError();

  // Polled every 5 seconds, the agent is idle in between and ends itself.
  ASSERT_EQ(first->waitForExit(patience), 0) << first->standardError();
  // The next poll finds the kept connection closed and connects again; like systemd, the
  // test starts an agent when that connection waits on the socket. Another machine behind
  // it: its reading shows the indicator came back.
  pollfd waiting{widgets, POLLIN, 0};
  // A listening socket becomes readable when a connection waits on it, and a result of 1 means
  // that happened in time. The test does not accept it, so it stays queued for the agent started
  // next.
  ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(patience.count())), 1)
      << "the indicator did not connect again";
  const auto second = harness("amd-desktop");
  EXPECT_TRUE(labelBecomes(item, "61°C", patience)) << bus_->toolTip(item).second << "\n"
                                                    << second->standardError();
  // The same process has lived through the agent's exit; it was not started again.
  EXPECT_TRUE(indicator->running());
  ::close(app);
  ::close(widgets);
}

}  // namespace
}  // namespace vantorel::menubar
