/*
 * Runs loginItemsSettingsCommand over a table of desktop lists and installed programs, and checks
 * that it gives the command of the first usable desktop in the list, or none.
 */
#include "app/gtk/login_items_settings.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantorel::app::gtk {
namespace {

TEST(LoginItemsSettingsCommand, PicksTheFirstListedDesktopWithItsProgramInstalled) {
  struct Case {
    const char* name;
    const char* desktops;
    // The programs the lookup below reports as present, so the result does not depend on the
    // machine running the test.
    std::set<std::string> installed;
    // The program followed by its arguments, or absent when no settings command can be offered.
    std::optional<std::vector<std::string>> expected;
  };
  // With every program present, only the desktop names can decide a case: "sway" has to be refused
  // for its name, not for a missing program.
  const std::set<std::string> everything{"gnome-control-center", "systemsettings",
                                         "xfce4-session-settings", "cinnamon-settings",
                                         "mate-session-properties"};
  const Case cases[] = {
      {"GNOME", "GNOME", everything,
       std::vector<std::string>{"gnome-control-center", "applications"}},
      {"Ubuntu's list", "ubuntu:GNOME", everything,
       std::vector<std::string>{"gnome-control-center", "applications"}},
      {"Plasma", "KDE", everything, std::vector<std::string>{"systemsettings", "kcm_autostart"}},
      // A command without an argument has no empty argument either.
      {"Xfce", "XFCE", everything, std::vector<std::string>{"xfce4-session-settings"}},
      {"Cinnamon", "X-Cinnamon", everything,
       std::vector<std::string>{"cinnamon-settings", "startup"}},
      // The more specific desktop's program is missing: the next listed one is used.
      {"fallback along the list",
       "KDE:GNOME",
       {"gnome-control-center"},
       std::vector<std::string>{"gnome-control-center", "applications"}},
      {"program missing", "GNOME", {}, std::nullopt},
      {"unknown desktop", "sway", everything, std::nullopt},
      {"no desktop", "", everything, std::nullopt},
      {"empty entries", "::", everything, std::nullopt},
      // Names are matched whole and case-sensitively, as the desktop entry rules say.
      {"partial name", "GNOME-Flashback-Extra", everything, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto command = loginItemsSettingsCommand(
        c.desktops, [&](const std::string& program) { return c.installed.contains(program); });
    // An absent command differs from an empty one, so a case expecting none fails on an empty list
    // too.
    EXPECT_EQ(command, c.expected);
  }
}

}  // namespace
}  // namespace vantorel::app::gtk
