#include "app/gtk/toolkit_start.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

namespace vantorel::app::gtk {
namespace {

// The theme libadwaita sets as the toolkit's: it ships with libadwaita and holds no rules.
constexpr const char* emptyTheme = "Adwaita-empty";

}  // namespace

bool openDisplayForLibadwaita() {
  // A theme the user chose stays theirs (libadwaita then loads no stylesheet of its own).
  if (std::getenv("GTK_THEME") != nullptr) {
    return gtk_init_check() != FALSE;
  }
  ::setenv("GTK_THEME", emptyTheme, 1);
  const bool opened = gtk_init_check() != FALSE;
  if (opened) {
    // The settings of the display load their theme when they are made: make them now,
    // while the variable names the empty theme.
    gtk_settings_get_default();
  }
  // Gone before libadwaita starts (it would take it for the user's choice) and before
  // any program is started from here.
  ::unsetenv("GTK_THEME");
  return opened;
}

void settleToolkitTheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return;
  }
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const bool empty = name != nullptr && std::strcmp(name, emptyTheme) == 0;
  g_free(name);
  if (!empty) {
    // The settings load the theme again when its name is said to have changed.
    g_object_notify(G_OBJECT(settings), "gtk-theme-name");
  }
}

}  // namespace vantorel::app::gtk
