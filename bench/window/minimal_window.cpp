// The floor for the window figures: the smallest gtkmm program with a window of the same
// width and one line of text, started and measured the same way.
//
//   minimal_window_bench [--adwaita] [WIDTH HEIGHT]
//
// With a size, the one line of text fills a window of that size: the same floor for a
// window as large as the program's, whose every pixel a software renderer has to fill.
// With --adwaita it sets up the toolkit as the program does: the display opened without
// GTK's default theme, no resource base path, libadwaita initialised at start-up; so that
// libadwaita's style manager, stylesheet and icon theme are in the floor too.
#include <gdkmm/frameclock.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include <adwaita.h>

#include <cstdlib>
#include <string_view>

#include "app/gtk/toolkit_start.hpp"
#include "startup_trace.hpp"

using vantorel::markStartup;

namespace {

void onFirstAfterPaint(GdkFrameClock* clock, gpointer /*data*/) {
  markStartup("first frame painted");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&onFirstAfterPaint),
                                       nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  markStartup("main");
  const bool adwaita = argc > 1 && std::string_view(argv[1]) == "--adwaita";
  if (adwaita) {
    --argc;
    ++argv;
  }
  const int width = argc > 2 ? std::atoi(argv[1]) : 380;
  const int height = argc > 2 ? std::atoi(argv[2]) : -1;
  // An id of its own per kind, so that the floors can run side by side.
  const bool sized = argc > 2;
  const char* id = adwaita && sized ? "com.dostrevel.vantorel.sensors.bench.minimal.adwaita.sized"
                   : adwaita        ? "com.dostrevel.vantorel.sensors.bench.minimal.adwaita"
                   : sized          ? "com.dostrevel.vantorel.sensors.bench.minimal.sized"
                                    : "com.dostrevel.vantorel.sensors.bench.minimal";
  if (adwaita && !vantorel::app::gtk::openDisplayForLibadwaita()) {
    return 1;
  }
  auto app = Gtk::Application::create(id);
  app->signal_startup().connect([] { markStartup("application registered"); }, false);
  if (adwaita) {
    g_application_set_resource_base_path(G_APPLICATION(app->gobj()), nullptr);
    app->signal_startup().connect([] {
      markStartup("toolkit started");
      adw_init();
      vantorel::app::gtk::settleToolkitTheme();
      markStartup("libadwaita initialised");
    });
  }
  Gtk::ApplicationWindow* window = nullptr;
  // The size is the program's to read, not the application's.
  argc = 1;
  app->signal_activate().connect([&] {
    if (window == nullptr) {
      window = new Gtk::ApplicationWindow();
      window->set_default_size(380, -1);
      window->set_resizable(false);
      auto* label = Gtk::make_managed<Gtk::Label>("Sensors");
      label->set_size_request(width, height);
      window->set_child(*label);
      app->add_window(*window);
      window->signal_realize().connect(
          [&window] {
            g_signal_connect(window->get_frame_clock()->gobj(), "after-paint",
                             G_CALLBACK(&onFirstAfterPaint), nullptr);
          },
          false);
      window->signal_hide().connect([&] {
        delete window;
        window = nullptr;
      });
    }
    window->present();
    markStartup("window presented");
  });
  return app->run(argc, argv);
}
