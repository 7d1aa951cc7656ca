// Entry of the in-process window tests: a private X server and session bus first, then
// GTK and libadwaita on them, then the tests.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gui_session.hpp"
#include "x_session.hpp"

namespace {

// libadwaita reads the desktop's colour scheme and contrast once, at adw_init; tell it
// which appearance this run draws in (VANTOREL_GUI_APPEARANCE, light when unset) rather
// than leaving it to the machine's settings.
void chooseAppearance() {
  const char* requested = std::getenv("VANTOREL_GUI_APPEARANCE");
  const std::string appearance = requested != nullptr ? requested : "light";
  const bool dark = appearance.starts_with("dark");
  const bool highContrast = appearance.ends_with("high-contrast");
  setenv("ADW_DEBUG_COLOR_SCHEME", dark ? "prefer-dark" : "prefer-light", 1);
  setenv("ADW_DEBUG_HIGH_CONTRAST", highContrast ? "1" : "0", 1);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  chooseAppearance();
#ifdef VANTOREL_GUI_ACCESSIBILITY
  constexpr bool accessibility = true;
#else
  constexpr bool accessibility = false;
#endif
  auto session = std::make_unique<vantorel::gui_testing::XSession>(
      vantorel::gui_testing::artifactsFolder() / "servers", accessibility);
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
