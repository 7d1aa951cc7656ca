/*
 * Turns the command line into one action for main to switch on, and builds the help text. Nothing
 * is printed here.
 */
#include "menubar/menubar_options.hpp"

namespace vantorel::menubar {

// Reads left to right, and the first --help or bad argument decides. No arguments leave the
// default action, run.
MenubarCommand parseMenubarArguments(std::span<const std::string_view> arguments) {
  MenubarCommand command;
  for (const std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      return {MenubarCommand::Action::help, {}};
    }
    if (argument == "--version") {
      command.action = MenubarCommand::Action::version;
      // Goes on so that later arguments still count: "--version --help" gives help, and "--version
      // x" gives a usage error.
      continue;
    }
    // Only picks the wording: "-x" is an unknown option, "x" an unexpected argument.
    const bool looksLikeOption = argument.starts_with('-');
    return {MenubarCommand::Action::usageError,
            (looksLikeOption ? "unknown option " : "unexpected argument ") + std::string(argument)};
  }
  return command;
}

std::string menubarUsage(std::string_view programName) {
  std::string usage = "usage: ";
  usage += programName;
  usage +=
      " [--help] [--version]\n"
      "\n"
      "Shows the machine's temperatures and fan speeds in the desktop panel, read from the\n"
      "Vantorel Sensors agent every 5 seconds. The panel must host status notifier items\n"
      "(KDE Plasma, Xfce, Cinnamon, MATE, Budgie, LXQt; GNOME with the AppIndicator\n"
      "extension); until one appears on the session bus the indicator waits for it.\n"
      "\n"
      "  --help      print this text and exit\n"
      "  --version   print the version and exit\n";
  return usage;
}

}  // namespace vantorel::menubar
