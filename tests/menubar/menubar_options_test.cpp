/*
 * Checks the menu bar program's command line at two levels. The first two tests call the parser
 * and the usage text directly. The last one starts the built program and looks at its exit status
 * and both output streams, so a parser result that the program fails to act on shows up there.
 */
#include "menubar/menubar_options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace vantorel::menubar {
namespace {

using Action = MenubarCommand::Action;

// Order matters in two rows. Help wins although --version comes first, and -v is refused although
// a valid --version precedes it, so parsing can't stop at the first option it knows.
TEST(MenubarOptionsTest, Arguments) {
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
    const char* problem;
  } cases[] = {
      {{}, Action::run, ""},
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"--version"}, Action::version, ""},
      {{"--version", "--help"}, Action::help, ""},
      {{"--frobnicate"}, Action::usageError, "unknown option --frobnicate"},
      {{"extra"}, Action::usageError, "unexpected argument extra"},
      {{"--version", "-v"}, Action::usageError, "unknown option -v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const MenubarCommand command = parseMenubarArguments(c.arguments);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.problem, c.problem);
  }
}

TEST(MenubarOptionsTest, UsageNamesTheOptionsAndTheHostsNeeded) {
  const std::string usage = menubarUsage("vantorel-sensors-menubar");
  EXPECT_THAT(usage, ::testing::StartsWith("usage: vantorel-sensors-menubar [--help] [--version]"));
  EXPECT_THAT(usage, ::testing::HasSubstr("AppIndicator"));
}

// The program says what is wrong in one line, as the main program does, and prints its
// usage only when asked.
TEST(MenubarOptionsTest, ProgramWordsAUsageErrorInOneLine) {
  for (const char* argument : {"--frobnicate", "extra"}) {
    SCOPED_TRACE(argument);
    const auto run = testing::runProgram("'" VANTOREL_BUILD_BIN_DIR "/vantorel-sensors-menubar' " +
                                         std::string(argument));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, ::testing::StartsWith("vantorel-sensors-menubar: "));
    EXPECT_THAT(run.err, ::testing::HasSubstr(argument));
    // One newline means one finished line: 0 would be an unterminated message, and 2 or more would
    // mean that other text, such as the usage, came with it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace vantorel::menubar
