/*
 * Turns the command line into one ApplicationArguments value and supplies the help and version
 * texts. The argc/argv overload only gathers views for the span overload, which holds the parsing
 * rules.
 */
#include "application_arguments.hpp"

#include <vector>

namespace vantorel {

ApplicationArguments parseApplicationArguments(std::span<const std::string_view> arguments) {
  ApplicationArguments result;
  // An empty span skips the loop too and yields the default result, run.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--history") {
      result.history = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      // A fresh result drops a flag read earlier: "--history --help" gives help with history
      // false.
      return {ApplicationAction::help, false, {}};
    }
    if (argument == "--version") {
      return {ApplicationAction::version, false, {}};
    }
    // A lone "-" has size 1 and is reported as an unexpected argument, "-x" as an unknown option.
    const bool option = argument.size() > 1 && argument.front() == '-';
    return {ApplicationAction::usageError, false,
            std::string(option ? "unknown option '" : "unexpected argument '") +
                std::string(argument) + "' (see vantorel-sensors --help)"};
  }
  return result;
}

ApplicationArguments parseApplicationArguments(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr) {
      arguments.emplace_back(argv[i]);
    }
  }
  // The views point into argv; the result copies what it needs into its error string.
  return parseApplicationArguments(arguments);
}

std::string helpText() {
  return "Usage: vantorel-sensors [--history | --agent]\n"
         "\n"
         "Shows this computer's temperatures and fan speeds in a small window.\n"
         "\n"
         "Options:\n"
         "  --agent     run as the background agent that serves the readings to the\n"
         "              other Vantorel programs (systemd starts it on demand)\n"
         "  --history   open the history window: graphs of the recorded readings\n"
         "              (in the running program when there is one)\n"
         "  -h, --help  print this help and exit\n"
         "  --version   print the version and exit\n"
         "\n"
         "vantorel-sensorsctl reads the sensors from the command line and asks the agent.\n"
         "See vantorel-sensors(1).\n";
}

std::string versionText() {
  // VANTOREL_VERSION must be a string literal, as adjacent literals are joined at compile time.
  return "vantorel-sensors " VANTOREL_VERSION "\n";
}

}  // namespace vantorel
