#include "menubar/menubar_options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vantorel::menubar {
namespace {

using Action = MenubarCommand::Action;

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

}  // namespace
}  // namespace vantorel::menubar
