#pragma once

namespace vantorel::app::gtk {

// Opens the display (gtk_init_check) without parsing GTK's own default theme, which
// libadwaita replaces by an empty theme as soon as it starts: unless the user chose a
// theme with GTK_THEME, the empty theme is named while the toolkit's settings are made.
// False when no display can be opened.
bool openDisplayForLibadwaita();

// Call right after adw_init(): should libadwaita have left the toolkit's theme alone
// (it does so beside Granite), the theme the settings name is loaded after all.
void settleToolkitTheme();

}  // namespace vantorel::app::gtk
