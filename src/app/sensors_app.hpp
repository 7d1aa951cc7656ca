#pragma once

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <functional>
#include <memory>

#include "app/gtk/glib_main_executor.hpp"
#include "app/sensors_model.hpp"

namespace vantorel::app {

// Application id: the D-Bus name that makes a second launch reach the running one, and
// the name of the desktop entry and icon.
inline constexpr const char* applicationId = "com.dostrevel.vantorel.sensors";

// The windowed application. The process that first claims the application id creates the
// one model of the run, registers the agent when due, starts polling (which records every
// reading in the user's history) and shows the window; a later launch only activates that
// process, which brings the same window forward. The history window is the second one:
// opened by the "history" action (Ctrl+H, `--history`, the desktop entry's action),
// again by a later launch with `--history`. The run ends when its last window closes.
class SensorsApp : public Gtk::Application {
 public:
  // What the program does beside the application's start in the process that runs it:
  // `registered` once the application owns its name (never in a launch that only reaches
  // the running instance) and GtkApplication has started, before libadwaita is set up;
  // `toolkitReady` once the toolkit and libadwaita are set up, before anything is built.
  // Either may be empty.
  struct StartupHooks {
    std::function<void()> registered;
    std::function<void()> toolkitReady;
  };

  static Glib::RefPtr<SensorsApp> create(StartupHooks hooks = {});

  // Brings the window forward, building it on first use.
  void showWindow();
  // Brings the history window forward, building it when it is not open.
  void showHistory();
  // The first activation of this process shows the history window instead of the main one.
  void startWithHistory() { startsWithHistory_ = true; }

 protected:
  explicit SensorsApp(StartupHooks hooks);
  void on_startup() override;
  void on_activate() override;
  void on_shutdown() override;

 private:
  StartupHooks hooks_;
  gtk::GlibMainExecutor executor_;
  std::shared_ptr<SensorsModel> model_;
  std::unique_ptr<Gtk::ApplicationWindow> window_;
  std::unique_ptr<Gtk::ApplicationWindow> historyWindow_;
  bool startsWithHistory_ = false;
};

// Application mode: runs SensorsApp until its last window is closed and returns the exit
// status. With `opensHistory` it opens the history window: in the instance that runs
// already, when there is one (and returns 0 at once), else in a run of its own. Other
// command-line arguments are not looked at. Without a display it says so in one line on
// stderr and returns 1.
int runApplication(bool opensHistory);

}  // namespace vantorel::app
