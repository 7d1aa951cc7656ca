/*
 * Checks where the login entry of the menubar program goes, what it says and whether it counts as
 * switched on. Program paths are first tried alone as Exec arguments and then inside a whole
 * entry, whose text is fed back to the enabled check. The tests pass in plain strings and compare
 * values, so they set no environment variable and write no file.
 */
#include "menubar/autostart_entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::menubar {
namespace {

// A relative home is refused like an empty one: the result is no folder, not a path that depends
// on the working directory.
TEST(AutostartEntryTest, FolderFollowsXdgConfigHome) {
  const struct {
    const char* configHome;
    const char* home;
    std::optional<std::filesystem::path> folder;
  } cases[] = {
      {"/cfg", "/home/ada", "/cfg/autostart"},
      {"", "/home/ada", "/home/ada/.config/autostart"},
      {"relative/cfg", "/home/ada", "/home/ada/.config/autostart"},  // not absolute: ignored
      {"", "", std::nullopt},
      {"", "relative", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.configHome) + " | " + c.home);
    EXPECT_EQ(autostartFolder(c.configHome, c.home), c.folder);
  }
}

// Two layers of escaping add up. In the backslash case, one backslash becomes two inside the
// quotes and four in the file. A percent sign is doubled without needing quotes.
TEST(AutostartEntryTest, ExecArgumentIsQuotedAndEscaped) {
  const struct {
    const char* program;
    std::optional<std::string> exec;
  } cases[] = {
      {"/usr/bin/vantorel-sensors-menubar", "/usr/bin/vantorel-sensors-menubar"},
      {"/home/ada/My Apps/bin/indicator", "\"/home/ada/My Apps/bin/indicator\""},
      {"/opt/a\"b/x", "\"/opt/a\\\\\"b/x\""},  // \" inside quotes, its \ doubled by the file
      {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
      {"/opt/back\\slash/x", "\"/opt/back\\\\\\\\slash/x\""},
      {"/opt/100%/x", "/opt/100%%/x"},  // no field code
      {"/opt/new\nline/x", std::nullopt},
      {"/opt/tab\there/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(desktopExecArgument(c.program), c.exec);
  }
}

TEST(AutostartEntryTest, EntryStartsTheProgram) {
  // The line break in the name must become a space, or "Sensors" would stand as a line of its own.
  const auto text = autostartEntryText("/usr/bin/vantorel-sensors-menubar", "Vantorel\nSensors");
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, ::testing::StartsWith("[Desktop Entry]\nType=Application\n"));
  EXPECT_THAT(*text, ::testing::HasSubstr("\nExec=/usr/bin/vantorel-sensors-menubar\n"));
  EXPECT_THAT(*text, ::testing::HasSubstr("\nName=Vantorel Sensors\n"));  // one line
  EXPECT_TRUE(autostartEntryEnabled(*text));
  // A path that has no Exec form gives no entry at all.
  EXPECT_FALSE(autostartEntryText("/bad\npath", "x"));
}

TEST(AutostartEntryTest, DesktopsSwitchAnEntryOffWithoutRemovingIt) {
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", true},  // another group
      {"# Hidden=true\n[Desktop Entry]\n", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(autostartEntryEnabled(c.text), c.enabled);
  }
}

}  // namespace
}  // namespace vantorel::menubar
