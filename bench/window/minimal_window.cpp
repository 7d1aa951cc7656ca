// The floor for the window figures: the smallest gtkmm program with a window of the same
// width and one line of text, started and measured the same way.
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

int main() {
  auto app = Gtk::Application::create("com.dostrevel.vantorel.sensors.bench.minimal");
  Gtk::ApplicationWindow* window = nullptr;
  app->signal_activate().connect([&] {
    if (window == nullptr) {
      window = new Gtk::ApplicationWindow();
      window->set_default_size(380, -1);
      window->set_resizable(false);
      window->set_child(*Gtk::make_managed<Gtk::Label>("Sensors"));
      app->add_window(*window);
      window->signal_hide().connect([&] {
        delete window;
        window = nullptr;
      });
    }
    window->present();
  });
  return app->run();
}
