#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/linux/key_file_defaults.hpp"
#include "menubar/heat_watch.hpp"
#include "menubar/indicator_view.hpp"
#include "menubar/linux/app_launcher.hpp"
#include "menubar/linux/autostart_file.hpp"
#include "menubar/linux/dbus_menu.hpp"
#include "menubar/linux/desktop_notifier.hpp"
#include "menubar/linux/sensors_poller.hpp"
#include "menubar/linux/status_notifier_item.hpp"

namespace vantorel::menubar::linux_backend {

// The running indicator: polls the agent, keeps the state, and shows its view through the
// panel item and its menu. Everything runs on the default main context.
class MenubarIndicator {
 public:
  struct Parts {
    GDBusConnection* bus = nullptr;
    GMainLoop* loop = nullptr;  // quit by the menu's "Quit"
    AgentConnection agent;
    std::filesystem::path ownProgram;  // written into the autostart entry
    std::filesystem::path appProgram;  // the window program to start
    std::string iconThemePath;
    // The user's defaults file: whether to warn when hot, and at which temperatures.
    std::filesystem::path settingsFile;
    // Keeps each reading the agent gives; must return at once. May be empty.
    std::function<void(const sensors::MacSensors&)> recordReading;
  };

  explicit MenubarIndicator(Parts parts);

  // Why the indicator cannot be offered on the bus; absent when it can.
  std::optional<std::string> failure() const;

  void start();

 private:
  void onOutcome(const ReadOutcome& outcome);
  void onClicked(int itemId);
  void refresh();
  void watchHeat(const sensors::MacSensors& snapshot);

  GMainLoop* loop_;
  TextLookup text_;
  IndicatorState state_;
  AutostartFile autostart_;
  AppLauncher launcher_;
  app::linux_backend::KeyFileDefaults defaults_;
  HeatWatch heat_;
  DesktopNotifier notifier_;
  DBusMenu menu_;
  StatusNotifierItem item_;
  std::function<void(const sensors::MacSensors&)> recordReading_;
  SensorsPoller poller_;
};

}  // namespace vantorel::menubar::linux_backend
