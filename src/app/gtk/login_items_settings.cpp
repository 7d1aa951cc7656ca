/*
 * Picks the settings program that fits the running desktop and starts it. The overload without
 * arguments supplies the session's desktop list and a PATH lookup to the other one, which touches
 * neither and so can be run with made-up input. The command found is a list of program and
 * arguments, the form launchDetached() takes.
 */
#include "app/gtk/login_items_settings.hpp"

#include <glibmm/miscutils.h>
#include <glibmm/spawn.h>

#include <array>
#include <cstdlib>
#include <iostream>

namespace vantorel::app::gtk {

namespace {

// The program comes first, then its argument; an empty part is left out of the command.
struct DesktopSettings {
  std::string_view desktop;
  std::array<std::string_view, 2> command;
};

// Each desktop's own panel for login and background programs. GNOME has none for
// login items as such; its Applications panel is where background permission lives.
constexpr std::array<DesktopSettings, 5> knownDesktops{{
    {"GNOME", {"gnome-control-center", "applications"}},
    {"KDE", {"systemsettings", "kcm_autostart"}},
    {"XFCE", {"xfce4-session-settings", ""}},
    {"X-Cinnamon", {"cinnamon-settings", "startup"}},
    {"MATE", {"mate-session-properties", ""}},
}};

}  // namespace

// For "ubuntu:GNOME", "ubuntu" matches no row and "GNOME" gives gnome-control-center with
// "applications". If that program is absent, the search goes on with the next name.
std::optional<std::vector<std::string>> loginItemsSettingsCommand(
    std::string_view currentDesktops,
    const std::function<bool(const std::string&)>& programExists) {
  while (!currentDesktops.empty()) {
    const auto colon = currentDesktops.find(':');
    const std::string_view desktop = currentDesktops.substr(0, colon);
    // Without the npos case the last name would be taken again and again, as npos + 1 wraps to 0.
    currentDesktops =
        colon == std::string_view::npos ? std::string_view{} : currentDesktops.substr(colon + 1);
    for (const auto& known : knownDesktops) {
      if (known.desktop != desktop) {
        continue;
      }
      std::vector<std::string> command;
      for (const auto part : known.command) {
        if (!part.empty()) {
          command.emplace_back(part);
        }
      }
      if (programExists(command.front())) {
        return command;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> loginItemsSettingsCommand() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  return loginItemsSettingsCommand(
      desktops != nullptr ? desktops : "",
      [](const std::string& program) { return !Glib::find_program_in_path(program).empty(); });
}

bool launchDetached(const std::vector<std::string>& command) {
  try {
    Glib::spawn_async("", command, Glib::SpawnFlags::SEARCH_PATH);
    // True says that the program started, not that it succeeded.
    return true;
  } catch (const Glib::SpawnError& error) {
    std::cerr << "vantorel-sensors: cannot open the settings (" << command.front()
              << "): " << error.what() << '\n';
    return false;
  }
}

}  // namespace vantorel::app::gtk
