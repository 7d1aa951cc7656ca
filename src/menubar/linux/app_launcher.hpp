#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::menubar::linux_backend {

// Brings up the Vantorel Sensors window or its history window.
class AppLauncher {
 public:
  // `bus` is the session bus; `program` the window program to start when none runs.
  AppLauncher(GDBusConnection* bus, std::filesystem::path program);

  // When the app runs, asks it (org.freedesktop.Application.Activate on its application
  // id) to show its window; otherwise starts it: the bundle's own program when there is
  // one, else the installed desktop entry. A second start of the app only activates the
  // first, so there is one window either way. Absent on success, otherwise why not.
  std::optional<std::string> open();

  // Starts the program with --history, which opens the history window: in the running
  // app when there is one (the program hands it over), else in a new one. The bundle's
  // program when there is one, else the desktop entry's. Absent on success, otherwise
  // why not.
  std::optional<std::string> openHistory();

 private:
  // Starts the program with `arguments`, without waiting for it.
  std::optional<std::string> start(const std::vector<std::string>& arguments);

  GDBusConnection* bus_;
  std::filesystem::path program_;
};

}  // namespace vantorel::menubar::linux_backend
