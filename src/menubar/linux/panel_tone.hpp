#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "menubar/temperature_pixmap.hpp"

namespace vantorel::menubar::linux_backend {

// The tone of the desktop's panels from what the desktop says: GTK_THEME (a ":dark"
// variant or a "-dark" theme) first, then the desktop portal's colour scheme
// (org.freedesktop.appearance color-scheme) where a portal runs on `bus`; light where
// neither says. Asked once: one call, no settings client left running beside the poll.
PanelTone panelTone(GDBusConnection* bus);

// The tone a GTK_THEME value or a portal colour scheme (0 no preference, 1 dark,
// 2 light) names; absent when it names none.
std::optional<PanelTone> toneOfTheme(std::string_view gtkTheme);
std::optional<PanelTone> toneOfColorScheme(std::uint32_t colorScheme);

}  // namespace vantorel::menubar::linux_backend
