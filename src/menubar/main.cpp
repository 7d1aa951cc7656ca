// vantorel-sensors-menubar: the readings of the sensors agent in the desktop panel.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/user_defaults.hpp"
#include "bundle/bundle.hpp"
#include "bundle/linux/executable_path.hpp"
#include "history/linux/user_history.hpp"
#include "menubar/linux/menubar_indicator.hpp"
#include "menubar/menubar_options.hpp"

namespace {

using vantorel::menubar::MenubarCommand;

constexpr std::chrono::seconds callTimeout{10};

// Returning G_SOURCE_CONTINUE keeps the signal source installed, so a repeated signal still
// arrives here.
gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name. The views point into argv, which outlives them.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const MenubarCommand command = vantorel::menubar::parseMenubarArguments(arguments);
  switch (command.action) {
    case MenubarCommand::Action::help:
      std::fputs(vantorel::menubar::menubarUsage("vantorel-sensors-menubar").c_str(), stdout);
      return 0;
    case MenubarCommand::Action::version:
      std::printf("vantorel-sensors-menubar %s\n", VANTOREL_VERSION);
      return 0;
    case MenubarCommand::Action::usageError:
      // One line, as the main program words its own; --help prints the usage.
      std::fprintf(stderr, "vantorel-sensors-menubar: %s (see vantorel-sensors-menubar --help)\n",
                   command.problem.c_str());
      // Status 2 sets a bad command line apart from the runtime failures, which give 1.
      return 2;
    case MenubarCommand::Action::run:
      break;
  }

  GError* error = nullptr;
  // Gives a reference to the shared session connection, which is released at the end of main.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "vantorel-sensors-menubar: no session bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  // The loop ends on "Quit" and on SIGTERM/SIGINT; the bus going away ends the program.
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // GLib dispatches these from the main loop, not inside the signal handler, so quitLoop may call
  // GLib freely. A signal that comes before g_main_loop_run stays pending until the loop runs.
  g_unix_signal_add(SIGTERM, &quitLoop, loop);
  g_unix_signal_add(SIGINT, &quitLoop, loop);

  const vantorel::bundle::Bundle& bundle = vantorel::bundle::mainBundle();
  // May be empty; the bare program name is then passed on instead.
  const auto ownProgram = vantorel::bundle::linux_backend::executablePath();
  const auto icons = bundle.pathForResource("icons", "");

  int status = 0;
  {
    // Every reading the agent gives is kept, on the recorder's own thread.
    const auto recorder =
        vantorel::history::linux_backend::userHistoryRecorder("vantorel-sensors-menubar");
    // Declared after recorder and so destroyed before it, because the recordReading lambda holds
    // recorder by reference. The enclosing block ends both before the loop and the bus, handed
    // over here as plain pointers, are released.
    vantorel::menubar::linux_backend::MenubarIndicator indicator({
        .bus = bus,
        .loop = loop,
        .agent = vantorel::menubar::linux_backend::AgentConnection::forWidgetsService(callTimeout),
        .ownProgram = ownProgram.value_or("vantorel-sensors-menubar"),
        .appProgram = bundle.bundlePath() / "bin" / "vantorel-sensors",
        .iconThemePath = icons ? icons->string() : "",
        .settingsFile = vantorel::app::defaultsFilePath(),
        .recordReading =
            [&recorder](const vantorel::sensors::MacSensors& snapshot) {
              recorder->record(snapshot);
            },
    });
    // Checked before start: on failure the loop is never entered, and control falls through to the
    // same releases with status 1.
    if (const auto failure = indicator.failure()) {
      std::fprintf(stderr, "vantorel-sensors-menubar: cannot offer the item on the bus: %s\n",
                   failure->c_str());
      status = 1;
    } else {
      indicator.start();
      // Blocks until something quits the loop, such as quitLoop.
      g_main_loop_run(loop);
    }
  }
  g_main_loop_unref(loop);
  g_object_unref(bus);
  return status;
}
