#pragma once

#include <gtkmm/cssprovider.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/gtk/style_appearance.hpp"
#include "app/gtk/text_faces.hpp"

namespace vantorel::app::gtk {

// The main window's style sheet for one appearance: the palette's colours as named GTK
// colours, then the rules that give each part of the window its colour, font and metrics.
std::string windowStyleSheet(const AppearanceState& appearance);

// The face the main window's rules give text of the style class `cssClass` (none: a plain
// label's); the user's font where they set none or one that cannot be told.
TextFace windowTextFace(std::string_view cssClass);

// The face libadwaita gives a button's label.
TextFace buttonTextFace();

// The same with other rules after the palette's colours.
std::string styleSheet(const AppearanceState& appearance, std::string_view rules);

// Keeps a window's style sheet installed on the default display for as long as it
// lives, and loads it anew whenever the desktop's appearance changes.
class WindowStyle {
 public:
  // The main window's rules.
  WindowStyle();
  // These rules (a window's own), over the palette's colours.
  explicit WindowStyle(std::string rules);
  ~WindowStyle();
  WindowStyle(const WindowStyle&) = delete;
  WindowStyle& operator=(const WindowStyle&) = delete;

  // The appearance the installed sheet was made for.
  const AppearanceState& applied() const { return applied_; }

  // Emitted after the sheet has been loaded for a new appearance.
  sigc::signal<void()>& changed() { return changed_; }

 private:
  void apply();

  std::string rules_;
  StyleAppearance appearance_;
  sigc::signal<void()> changed_;
  Glib::RefPtr<Gtk::CssProvider> provider_;
  AppearanceState applied_;
};

}  // namespace vantorel::app::gtk
