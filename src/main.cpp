/*
 * Picks one of three ways to run: the agent, a short answer on the terminal, or the window. The
 * agent is checked first, so its command line never reaches the application's argument parser.
 */
#include <cstdio>

#include "agent/run_agent.hpp"
#include "application_arguments.hpp"
#include "mode_selection.hpp"
#include "window_module.hpp"

int main(int argc, char** argv) {
  if (vantorel::selectMode(argc, argv) == vantorel::Mode::agent) {
    return vantorel::agent::runAgent();
  }
  const vantorel::ApplicationArguments arguments = vantorel::parseApplicationArguments(argc, argv);
  switch (arguments.action) {
    case vantorel::ApplicationAction::help:
      std::fputs(vantorel::helpText().c_str(), stdout);
      return 0;
    case vantorel::ApplicationAction::version:
      std::fputs(vantorel::versionText().c_str(), stdout);
      return 0;
    case vantorel::ApplicationAction::usageError:
      std::fprintf(stderr, "vantorel-sensors: %s\n", arguments.error.c_str());
      return vantorel::usageErrorStatus;
    // Leaves the switch instead of returning, so the window opens only for this action.
    case vantorel::ApplicationAction::run:
      break;
  }
  return vantorel::runWindowModule(arguments.history);
}
