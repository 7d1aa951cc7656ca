// The floor for the window figures: the smallest gtkmm program with a window of the same
// width and one line of text, started and measured the same way.
#include <gdkmm/frameclock.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include "startup_trace.hpp"

using vantorel::markStartup;

namespace {

void onFirstAfterPaint(GdkFrameClock* clock, gpointer /*data*/) {
  markStartup("first frame painted");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&onFirstAfterPaint),
                                       nullptr);
}

}  // namespace

int main() {
  markStartup("main");
  auto app = Gtk::Application::create("com.dostrevel.vantorel.sensors.bench.minimal");
  app->signal_startup().connect([] { markStartup("application registered"); }, false);
  Gtk::ApplicationWindow* window = nullptr;
  app->signal_activate().connect([&] {
    if (window == nullptr) {
      window = new Gtk::ApplicationWindow();
      window->set_default_size(380, -1);
      window->set_resizable(false);
      window->set_child(*Gtk::make_managed<Gtk::Label>("Sensors"));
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
  return app->run();
}
