#pragma once

#include <gtkmm/cssprovider.h>

#include <string>

#include "app/gtk/style_appearance.hpp"

namespace vantorel::app::gtk {

// The window's style sheet for one appearance: the palette's colours as named GTK
// colours, then the rules that give each part of the window its colour, font and metrics.
std::string windowStyleSheet(const AppearanceState& appearance);

// Keeps the window's style sheet installed on the default display for as long as it
// lives, and loads it anew whenever the desktop's appearance changes.
class WindowStyle {
 public:
  WindowStyle();
  ~WindowStyle();
  WindowStyle(const WindowStyle&) = delete;
  WindowStyle& operator=(const WindowStyle&) = delete;

  // The appearance the installed sheet was made for.
  const AppearanceState& applied() const { return applied_; }

 private:
  void apply();

  StyleAppearance appearance_;
  Glib::RefPtr<Gtk::CssProvider> provider_;
  AppearanceState applied_;
};

}  // namespace vantorel::app::gtk
