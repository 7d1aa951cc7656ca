/*
 * Pins the command line at two levels: the parser as a plain function fed with argument lists, and
 * the built program run with its exit status and both output streams captured. The table test
 * fixes what the parser decides, the text test fixes the help and version strings, and the process
 * tests compare the program's real output with those strings. The process tests need the
 * executable to be in the build's bin folder.
 */
#include "application_arguments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "program_run.hpp"

namespace vantorel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ApplicationArguments, HelpAndVersionAnswerAnythingElseIsAUsageError) {
  const struct {
    const char* label;
    // The first element stands for the program path, so options start at the second one. An empty
    // list is legal and means a plain run.
    std::vector<std::string_view> arguments;
    ApplicationAction action;
    const char* error;  // a part of the message, for usage errors
    // Rows that leave this out get false, so a plain run also checks that history is not reported
    // unasked.
    bool history = false;
  } cases[] = {
      {"no arguments", {"prog"}, ApplicationAction::run, ""},
      {"not even the program path", {}, ApplicationAction::run, ""},
      {"history window", {"prog", "--history"}, ApplicationAction::run, "", true},
      {"history twice", {"prog", "--history", "--history"}, ApplicationAction::run, "", true},
      // --history opens nothing yet: what follows it still decides.
      {"help after history", {"prog", "--history", "--help"}, ApplicationAction::help, ""},
      {"unknown option after history",
       {"prog", "--history", "--bogus"},
       ApplicationAction::usageError,
       "unknown option '--bogus'"},
      {"history with a value",
       {"prog", "--history=7d"},
       ApplicationAction::usageError,
       "unknown option '--history=7d'"},
      {"long help", {"prog", "--help"}, ApplicationAction::help, ""},
      {"short help", {"prog", "-h"}, ApplicationAction::help, ""},
      {"version", {"prog", "--version"}, ApplicationAction::version, ""},
      // Left to right: the first argument that decides wins.
      {"help before an unknown option", {"prog", "--help", "--bogus"}, ApplicationAction::help, ""},
      {"unknown option before help",
       {"prog", "--bogus", "--help"},
       ApplicationAction::usageError,
       "unknown option '--bogus'"},
      {"version before help", {"prog", "--version", "--help"}, ApplicationAction::version, ""},
      {"unknown short option",
       {"prog", "-x"},
       ApplicationAction::usageError,
       "unknown option '-x'"},
      {"option with a value", {"prog", "--help=1"}, ApplicationAction::usageError, "'--help=1'"},
      {"different case", {"prog", "--Version"}, ApplicationAction::usageError, "'--Version'"},
      {"a plain argument",
       {"prog", "file.txt"},
       ApplicationAction::usageError,
       "unexpected argument 'file.txt'"},
      {"a lone hyphen", {"prog", "-"}, ApplicationAction::usageError, "unexpected argument '-'"},
      // Mode selection already passed over these; in the application they are not options.
      {"agent flag with a value",
       {"prog", "--agent=1"},
       ApplicationAction::usageError,
       "unknown option '--agent=1'"},
      // The program path is never read as an argument.
      {"program path that looks like help", {"--help"}, ApplicationAction::run, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ApplicationArguments parsed = parseApplicationArguments(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    // history is compared for a run alone: after "--history --help" the action is help, and the
    // table leaves open what history holds then.
    if (c.action == ApplicationAction::run) {
      EXPECT_EQ(parsed.history, c.history);
    }
    if (c.action == ApplicationAction::usageError) {
      // The wording around the argument may change, but the argument must appear as it was typed:
      // '--history=7d' keeps its value.
      EXPECT_THAT(parsed.error, HasSubstr(c.error));
      EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    } else {
      // An action other than usageError must leave the message empty.
      EXPECT_EQ(parsed.error, "");
    }
  }
}

TEST(ApplicationArguments, TextsEndInANewlineAndNameTheProgram) {
  EXPECT_THAT(helpText(), StartsWith("Usage: vantorel-sensors"));
  EXPECT_THAT(helpText(), HasSubstr("--agent"));
  EXPECT_THAT(helpText(), HasSubstr("--history"));
  EXPECT_EQ(helpText().back(), '\n');
  // Both literals join with the version macro at compile time, so the text has to match to the
  // last character, newline included.
  EXPECT_EQ(versionText(), "vantorel-sensors " VANTOREL_VERSION "\n");
}

// The built program, without a display: help and version need none, and nothing else
// starts.
std::string program(const std::string& arguments) {
  // The text is written for a shell. The path stands in single quotes so that a build folder with
  // spaces stays one word, while the arguments are left unquoted so that "--verbose --help" splits
  // in two. Removing XDG_RUNTIME_DIR is what the agent test below relies on.
  return "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR '" VANTOREL_BUILD_BIN_DIR
         "/vantorel-sensors' " +
         arguments;
}

TEST(ProgramCommandLine, HelpAndVersionPrintOnStandardOutputAndExitZero) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const auto run = testing::runProgram(program(option));
    EXPECT_EQ(run.status, 0);
    // Comparing with helpText() ties the program to the text examined above, without a second copy
    // here.
    EXPECT_EQ(run.out, helpText());
    EXPECT_EQ(run.err, "");
  }
  const auto run = testing::runProgram(program("--version"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "vantorel-sensors " VANTOREL_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST(ProgramCommandLine, AnUnknownOptionIsOneLineOnStandardErrorAndStatusTwo) {
  // In "--verbose --help" the unknown option comes first and decides, so the help behind it is not
  // printed.
  for (const char* arguments : {"--bogus", "--verbose --help", "some-file"}) {
    SCOPED_TRACE(arguments);
    const auto run = testing::runProgram(program(arguments));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("vantorel-sensors: "));
    // The first newline must also be the last character. On empty output both sides would be npos
    // and agree; the StartsWith check before this one rules that out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

// --agent anywhere still makes the process the agent, whatever else stands beside it:
// without a runtime folder the agent, not the option parser, is what refuses to start.
TEST(ProgramCommandLine, TheAgentFlagAnywhereWinsOverEveryOtherArgument) {
  for (const char* arguments :
       {"--agent", "--bogus --agent", "--agent --help", "x --version --agent"}) {
    SCOPED_TRACE(arguments);
    const auto run = testing::runProgram(program(arguments));
    // Status 1 tells the agent's own failure from the parser's 2, and from the 0 that "--agent
    // --help" would give if help had won.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("XDG_RUNTIME_DIR"));
  }
}

}  // namespace
}  // namespace vantorel
