#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::app::gtk {

// The command that opens the desktop's settings for programs started at login or kept
// running in the background, for a session whose XDG_CURRENT_DESKTOP is `currentDesktops`
// (a colon-separated list, most specific first). The first listed desktop that has such
// settings and whose settings program `programExists` wins; absent when none does.
std::optional<std::vector<std::string>> loginItemsSettingsCommand(
    std::string_view currentDesktops, const std::function<bool(const std::string&)>& programExists);

// The command for this session: XDG_CURRENT_DESKTOP and the programs on PATH.
std::optional<std::vector<std::string>> loginItemsSettingsCommand();

// Starts `command` detached, without a shell. False when it could not be started.
bool launchDetached(const std::vector<std::string>& command);

}  // namespace vantorel::app::gtk
