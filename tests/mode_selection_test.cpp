/*
 * Pins down how the command line picks the mode: an argument exactly equal to "--agent", at any
 * position, gives the agent mode, and anything else the application mode. The rule is checked on a
 * list of arguments and on the argc and argv pair that main receives.
 */
#include "mode_selection.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vantorel {
namespace {

// One command line with the mode it must give. The views refer to string literals, which outlive
// the table.
struct Case {
  const char* label;
  std::vector<std::string_view> arguments;
  Mode expected;
};

TEST(ModeSelection, AgentFlagAnywhereWholeArgumentOnly) {
  const Case cases[] = {
      {"flag alone", {"/usr/bin/vantorel-sensors", "--agent"}, Mode::agent},
      {"flag after others", {"prog", "-v", "file", "--agent"}, Mode::agent},
      {"flag twice", {"prog", "--agent", "--agent"}, Mode::agent},
      // The program path takes part in the test like every other element.
      {"program path is the flag", {"--agent"}, Mode::agent},
      {"only the program path", {"prog"}, Mode::application},
      {"no arguments at all", {}, Mode::application},
      {"different case", {"prog", "--Agent"}, Mode::application},
      {"upper case", {"prog", "--AGENT"}, Mode::application},
      {"with a value", {"prog", "--agent=1"}, Mode::application},
      {"single hyphen", {"prog", "-agent"}, Mode::application},
      {"no hyphen", {"prog", "agent"}, Mode::application},
      {"prefix only", {"prog", "--agen"}, Mode::application},
      {"trailing blank", {"prog", "--agent "}, Mode::application},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(selectMode(c.arguments), c.expected);
  }
}

TEST(ModeSelection, ArgcArgvForm) {
  const char* agent[] = {"prog", "x", "--agent"};
  EXPECT_EQ(selectMode(3, agent), Mode::agent);
  const char* app[] = {"prog", "--agent=yes"};
  EXPECT_EQ(selectMode(2, app), Mode::application);
  // With a count of zero the array must not be read at all, so a null pointer has to be accepted.
  EXPECT_EQ(selectMode(0, nullptr), Mode::application);
}

}  // namespace
}  // namespace vantorel
