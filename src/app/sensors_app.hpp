#pragma once

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <memory>

#include "app/gtk/glib_main_executor.hpp"
#include "app/sensors_model.hpp"

namespace vantorel::app {

// Application id: the D-Bus name that makes a second launch reach the running one, and
// the name of the desktop entry and icon.
inline constexpr const char* applicationId = "com.dostrevel.vantorel.sensors";

// The windowed application. The process that first claims the application id creates the
// one model of the run, registers the agent when due, starts polling and shows the window;
// a later launch only activates that process, which brings the same window forward.
// Closing the window ends the run.
class SensorsApp : public Gtk::Application {
 public:
  static Glib::RefPtr<SensorsApp> create();

  // Brings the window forward, building it on first use.
  void showWindow();

 protected:
  SensorsApp();
  void on_startup() override;
  void on_activate() override;
  void on_shutdown() override;

 private:
  gtk::GlibMainExecutor executor_;
  std::shared_ptr<SensorsModel> model_;
  std::unique_ptr<Gtk::ApplicationWindow> window_;
};

// Application mode: runs SensorsApp until its window is closed and returns the exit
// status. Command-line arguments are not looked at. Without a display it says so in one
// line on stderr and returns 1.
int runApplication();

}  // namespace vantorel::app
