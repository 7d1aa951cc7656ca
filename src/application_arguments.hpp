#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// What the program does in application mode, from its command line.
enum class ApplicationAction {
  run,         // open the window (or, with `history`, the history window)
  help,        // print helpText() on stdout, exit 0
  version,     // print versionText() on stdout, exit 0
  usageError,  // print the one-line error on stderr, exit 2
};

struct ApplicationArguments {
  ApplicationAction action = ApplicationAction::run;
  // "--history": the history window instead of the main one (into the running app when
  // there is one).
  bool history = false;
  std::string error;  // for usageError: what was wrong, without the program's name
};

// Reads the arguments after the program path (element 0 is skipped), once mode selection
// has chosen the application. "-h"/"--help" and "--version" answer; "--history" asks for
// the history window and reading goes on; any other argument is a usage error. The first
// argument that decides wins, from left to right.
ApplicationArguments parseApplicationArguments(std::span<const std::string_view> arguments);
ApplicationArguments parseApplicationArguments(int argc, const char* const* argv);

// The texts of --help and --version, each ending in a newline.
std::string helpText();
std::string versionText();

// The exit status of a usage error.
inline constexpr int usageErrorStatus = 2;

}  // namespace vantorel
