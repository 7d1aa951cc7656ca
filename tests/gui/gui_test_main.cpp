// Entry of the in-process window tests: a private X server and session bus first, then
// GTK and libadwaita on them, then the tests.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <iostream>
#include <memory>

#include "gui_session.hpp"
#include "x_session.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto session = std::make_unique<vantorel::gui_testing::XSession>(
      vantorel::gui_testing::artifactsFolder() / "servers");
  if (session->unavailable()) {
    vantorel::gui_testing::setSessionUnavailable(*session->unavailable());
  } else if (gtk_init_check() == FALSE) {
    vantorel::gui_testing::setSessionUnavailable("GTK cannot open " + session->display());
  } else {
    // What Gtk::Application does for a program: the C++ wrappers need their types.
    Gtk::init_gtkmm_internals();
    adw_init();
  }
  const int status = RUN_ALL_TESTS();
  return status;
}
