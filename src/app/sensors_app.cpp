#include "app/sensors_app.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gdkmm/display.h>
#include <gtkmm/icontheme.h>

#include <glibmm/main.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/gtk/export_file_chooser.hpp"
#include "app/gtk/first_frame.hpp"
#include "app/gtk/font_warmup.hpp"
#include "app/gtk/login_items_settings.hpp"
#include "app/gtk/toolkit_start.hpp"
#include "app/history/linux/user_history_source.hpp"
#include "app/history_window.hpp"
#include "app/linux/key_file_defaults.hpp"
#include "app/sensors_window.hpp"
#include "app/serial_worker.hpp"
#include "app/user_defaults.hpp"
#include "bundle/bundle.hpp"
#include "platform/linux/glibc_heap.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "startup_trace.hpp"

namespace vantorel::app {

namespace {

// The history window opens this large; it can be resized.
constexpr int historyWindowWidth = 760;
constexpr int historyWindowHeight = 720;

}  // namespace

Glib::RefPtr<SensorsApp> SensorsApp::create(StartupHooks hooks) {
  return Glib::make_refptr_for_instance<SensorsApp>(new SensorsApp(std::move(hooks)));
}

SensorsApp::SensorsApp(StartupHooks hooks)
    : Gtk::Application(applicationId), hooks_(std::move(hooks)) {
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
  // Only now: GtkApplication's start takes the session's autostart id out of the
  // environment, which a thread started before could be reading (fontconfig reads it as
  // it starts).
  if (auto registered = std::exchange(hooks_.registered, nullptr)) {
    registered();
  }
  adw_init();
  gtk::settleToolkitTheme();
  markStartup("libadwaita initialised");
  if (auto ready = std::exchange(hooks_.toolkitReady, nullptr)) {
    ready();
    markStartup("fonts handed over");
  }

  // GNOME's keys: Ctrl+Q quits, Ctrl+W closes the window (which also ends the run).
  add_action("quit", [this] { quit(); });
  set_accel_for_action("app.quit", "<Control>q");
  add_action("history", [this] { showHistory(); });
  set_accel_for_action("app.history", "<Control>h");
  set_accel_for_action("window.close", "<Control>w");

  model_ = SensorsModel::create(executor_);
  markStartup("model created");
  model_->registerAgentOnLaunch();
  markStartup("agent registration checked");
  model_->startPolling();
  markStartup("polling started");
}

void SensorsApp::on_activate() {
  if (std::exchange(startsWithHistory_, false)) {
    showHistory();
  } else {
    showWindow();
  }
}

void SensorsApp::showHistory() {
  if (!historyWindow_) {
    auto window = std::make_unique<Gtk::ApplicationWindow>();
    HistoryWindowServices services{
        .mainExecutor = &executor_,
        .worker = std::make_shared<SerialWorker>(),
        .source = std::make_shared<history_view::linux_backend::UserHistorySource>(),
        .defaults = std::make_shared<linux_backend::KeyFileDefaults>(defaultsFilePath()),
        .now = [] { return history::Clock::now(); },
        .chooseExportFile = gtk::exportFileChooser(*window),
    };
    window->set_child(*Gtk::make_managed<HistoryWindow>(std::move(services)));
    window->set_title(presentation::localized(presentation::text_keys::historyWindow));
    window->add_css_class("vantorel-history");
    window->set_default_size(historyWindowWidth, historyWindowHeight);
    window->set_icon_name(applicationId);
    // Closed, the window goes with its reading of the history; the next opening starts
    // afresh with the range last chosen.
    window->set_hide_on_close(true);
    window->signal_hide().connect(
        [this] { Glib::signal_idle().connect_once([this] { historyWindow_.reset(); }); });
    add_window(*window);
    historyWindow_ = std::move(window);
  }
  historyWindow_->present();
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
    // Closed while the history window stays, it is shown again by the next activation.
    window->set_hide_on_close(true);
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
      // Most of what the start allocated is gone by now: the toolkit's first readings of
      // its themes, made on threads that have gone quiet since, and their scratch space.
      platform::linux_backend::returnFreeHeapToSystem();
    });
    window_ = std::move(window);
  } else if (window_->get_application() == nullptr) {
    // Hidden by a close, which took it out of the application.
    add_window(*window_);
  }
  window_->present();
  markStartup("window presented");
}

int runApplication(bool opensHistory) {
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
  // The main window's fonts are made while the toolkit and libadwaita set themselves up,
  // and handed to the toolkit before the window is built. Only in the process that runs
  // the application, and not for the history window alone, whose faces are others.
  std::optional<gtk::FontWarmup> fonts;
  // Declared after the fonts, the application goes first: nothing is handed over once
  // the thread is gone.
  auto app = SensorsApp::create({
      .registered =
          [&fonts, opensHistory] {
            if (!opensHistory) {
              fonts.emplace(sensorsWindowTexts());
              markStartup("fonts being prepared");
            }
          },
      .toolkitReady =
          [&fonts] {
            if (fonts) {
              fonts->handOver();
            }
          },
  });
  if (opensHistory) {
    try {
      app->register_application();
    } catch (const Glib::Error& error) {
      std::fprintf(stderr, "vantorel-sensors: cannot start: %s\n", error.what());
      return 1;
    }
    if (app->is_remote()) {
      // The running instance opens it; the call must leave before this process does.
      app->activate_action("history");
      if (const auto connection = app->get_dbus_connection()) {
        connection->flush_sync();
      }
      return 0;
    }
    app->startWithHistory();
  }
  // The arguments stay with the program: none of them is the application's to parse.
  return app->run();
}

}  // namespace vantorel::app
