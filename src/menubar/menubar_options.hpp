#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantorel::menubar {

// What the command line asks for. The indicator takes no settings: only --help and
// --version, which print and end.
struct MenubarCommand {
  enum class Action { run, help, version, usageError };

  Action action = Action::run;
  // For usageError: what was wrong, e.g. "unknown option --frobnicate".
  std::string problem;
};

MenubarCommand parseMenubarArguments(std::span<const std::string_view> arguments);

// The text --help prints.
std::string menubarUsage(std::string_view programName);

}  // namespace vantorel::menubar
