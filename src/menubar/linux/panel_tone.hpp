#pragma once

#include <optional>
#include <string_view>

#include "menubar/temperature_pixmap.hpp"

namespace vantorel::menubar::linux_backend {

// The tone of the desktop's panels from what the desktop says: GTK_THEME (a ":dark"
// variant or a "-dark" theme) first, then GNOME's color-scheme setting where its schema
// is installed; light where neither says.
PanelTone panelTone();

// The tone a GTK_THEME value or a color-scheme value names; absent when it names none.
std::optional<PanelTone> toneOfTheme(std::string_view gtkTheme);
std::optional<PanelTone> toneOfColorScheme(std::string_view colorScheme);

}  // namespace vantorel::menubar::linux_backend
