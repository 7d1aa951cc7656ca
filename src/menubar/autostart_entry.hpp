#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::menubar {

// The file name of the indicator's entry in the user's XDG autostart folder.
inline constexpr std::string_view autostartFileName = "com.dostrevel.vantorel.menubar.desktop";

// The user's autostart folder: $XDG_CONFIG_HOME/autostart when that is set and absolute,
// else <home>/.config/autostart; absent when neither is known.
std::optional<std::filesystem::path> autostartFolder(std::string_view xdgConfigHome,
                                                     std::string_view home);

// `program` as one argument of a desktop entry's Exec key: quoted when it holds a reserved
// character, with the entry's own escapes applied ("%" doubled, backslashes escaped).
// Absent for a path that no Exec line can hold (a newline or other control character).
std::optional<std::string> desktopExecArgument(std::string_view program);

// The autostart entry that starts `program` at login, named `name`; absent when the path
// cannot be written as an Exec line.
std::optional<std::string> autostartEntryText(std::string_view program, std::string_view name);

// Whether an autostart entry's text starts its program: not when the [Desktop Entry] group
// says Hidden=true or X-GNOME-Autostart-enabled=false (how desktops switch an entry off
// without removing it).
bool autostartEntryEnabled(std::string_view text);

}  // namespace vantorel::menubar
