#include "app/sensors_app.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gdkmm/display.h>
#include <gtkmm/icontheme.h>

#include <cstdio>
#include <filesystem>

#include "app/gtk/first_frame.hpp"
#include "app/gtk/login_items_settings.hpp"
#include "app/gtk/toolkit_start.hpp"
#include "app/sensors_window.hpp"
#include "bundle/bundle.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "startup_trace.hpp"

namespace vantorel::app {

Glib::RefPtr<SensorsApp> SensorsApp::create() {
  return Glib::make_refptr_for_instance<SensorsApp>(new SensorsApp());
}

SensorsApp::SensorsApp() : Gtk::Application(applicationId) {
  // The program has no resources of its own. With a base path, GtkApplication's start
  // adds its icon folder to the display's icon theme, and libadwaita adds its own a
  // moment later: by then the theme is being read on GTK's loading thread, so libadwaita
  // waits for that reading, throws it away, and the window's first frame reads the
  // theme again on the main thread. Without it, libadwaita's folder is added as the
  // theme is made, and the one reading runs beside the stylesheet's parsing.
  g_application_set_resource_base_path(G_APPLICATION(gobj()), nullptr);
}

void SensorsApp::on_startup() {
  markStartup("application registered");
  Gtk::Application::on_startup();
  markStartup("toolkit started");
  adw_init();
  gtk::settleToolkitTheme();
  markStartup("libadwaita initialised");

  // GNOME's keys: Ctrl+Q quits, Ctrl+W closes the window (which also ends the run).
  add_action("quit", [this] { quit(); });
  set_accel_for_action("app.quit", "<Control>q");
  set_accel_for_action("window.close", "<Control>w");

  model_ = SensorsModel::create(executor_);
  markStartup("model created");
  model_->registerAgentOnLaunch();
  markStartup("agent registration checked");
  model_->startPolling();
  markStartup("polling started");
}

void SensorsApp::on_activate() {
  showWindow();
}

void SensorsApp::on_shutdown() {
  // Quitting right after a flip of the switch: the manager's answers are awaited (for a
  // few seconds at most), so that no registration is left half made.
  bool givenUp = false;
  const guint timer = g_timeout_add_seconds(
      5,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &givenUp);
  while (model_ && model_->agentChangeUnderWay() && !givenUp) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (!givenUp) {
    g_source_remove(timer);
  }
  Gtk::Application::on_shutdown();
}

void SensorsApp::showWindow() {
  if (!window_) {
    auto window = std::make_unique<Gtk::ApplicationWindow>();
    const auto settingsCommand = gtk::loginItemsSettingsCommand();
    SensorsWindowActions actions{
        .quit = [this] { quit(); },
        .openLoginItems =
            [] {
              // Looked up again on each press: the settings program may have been
              // installed or removed meanwhile.
              if (auto command = gtk::loginItemsSettingsCommand()) {
                gtk::launchDetached(*command);
              }
            },
        .canOpenLoginItems = settingsCommand.has_value(),
    };
    window->set_child(*Gtk::make_managed<SensorsWindow>(model_, std::move(actions)));
    markStartup("window content built");
    window->set_title(presentation::localized(presentation::text_keys::window));
    window->add_css_class("vantorel-sensors");
    // No resize control: the window is exactly as large as its content.
    window->set_resizable(false);
    add_window(*window);
    // The window manager's icon is read from the theme in every size it has (a 512 px
    // PNG, the SVG): work the first frame does not need, so it comes right after it.
    gtk::afterFirstFrame(*window, [this] {
      markStartup("first frame painted");
      // Run from the build tree the icon is not in the desktop's theme; the share folder
      // carries a small theme of its own. Added only now: the icons the first frame
      // draws (the switch's) are the toolkit's, and a folder without an index would
      // be searched through on their lookup.
      const auto icons = bundle::mainBundle().resourcePath() / "icons";
      std::error_code error;
      if (std::filesystem::is_directory(icons, error)) {
        Gtk::IconTheme::get_for_display(Gdk::Display::get_default())
            ->add_search_path(icons.string());
      }
      Gtk::Window::set_default_icon_name(applicationId);
      if (window_) {
        window_->set_icon_name(applicationId);
      }
      markStartup("window icon set");
    });
    window_ = std::move(window);
  }
  window_->present();
  markStartup("window presented");
}

int runApplication() {
  markStartup("window module entered");
  // GTK would otherwise end the process with a warning of its own.
  if (!gtk::openDisplayForLibadwaita()) {
    std::fputs(
        "vantorel-sensors: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY leads to "
        "one\n",
        stderr);
    return 1;
  }
  markStartup("display opened");
  auto app = SensorsApp::create();
  // The arguments stay with the program: none of them is the application's to parse.
  return app->run();
}

}  // namespace vantorel::app
