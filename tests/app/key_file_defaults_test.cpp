/*
 * Checks the store that keeps flags and texts as `key=value` lines under `[Defaults]` in a file,
 * and the lookup of the folder it belongs in. Each store test works in its own temporary folder
 * and looks at the result both through the class and as raw file text. Reads fall back quietly to
 * false or no value, while writes return an error text, or nothing on success. The last test sets
 * environment variables and compares the paths derived from them.
 */
#include "app/linux/key_file_defaults.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/user_defaults.hpp"
#include "temporary_folder.hpp"

namespace vantorel::app {
namespace {

using ::testing::StartsWith;
using vantorel::testing::ScopedEnvironment;
using vantorel::testing::TemporaryFolder;

// Reads the file past the class under test, so that the tests can compare its exact text,
// including order and untouched lines. A file that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KeyFileDefaultsTest, MissingOrUnreadableReadsAsFalse) {
  TemporaryFolder folder;
  // The junk text is given its length of 12 because it starts with a zero byte, at which a plain C
  // string would end.
  const struct {
    const char* name;
    const char* file;
    std::optional<std::string> text;  // absent: the file does not exist
  } cases[] = {
      {"no file", "defaults.ini", std::nullopt},
      {"no key", "defaults.ini", "[Defaults]\nother=true\n"},
      {"not a boolean", "defaults.ini", "[Defaults]\nsensors.agentOptedOut=maybe\n"},
      {"wrong group", "defaults.ini", "[Other]\nsensors.agentOptedOut=true\n"},
      {"binary junk", "defaults.ini", std::string("\0\xff[Defaults\n", 12)},
      {"no folder", "missing/folder/defaults.ini", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder.path() / c.file;
    // The cases share one folder and mostly one file name, so what an earlier case wrote must go
    // first. Removing a name that does not exist is no error.
    std::filesystem::remove(file);
    if (c.text) {
      folder.write(c.file, *c.text);
    }
    EXPECT_FALSE(linux_backend::KeyFileDefaults(file).boolForKey("sensors.agentOptedOut"));
  }
  // A folder where the file should be cannot be read either.
  std::filesystem::create_directories(folder.path() / "folder.ini");
  EXPECT_FALSE(linux_backend::KeyFileDefaults(folder.path() / "folder.ini").boolForKey("k"));
}

TEST(KeyFileDefaultsTest, WritesCreateTheFolderAndReadBack) {
  TemporaryFolder folder;
  // Neither `config` nor the folder below it exists yet, so the first write has to make both.
  const auto file = folder.path() / "config/vantorel-sensors/defaults.ini";
  linux_backend::KeyFileDefaults defaults(file);

  ASSERT_EQ(defaults.setBool("sensors.agentOptedOut", true), std::nullopt);
  EXPECT_TRUE(defaults.boolForKey("sensors.agentOptedOut"));
  EXPECT_EQ(contents(file), "[Defaults]\nsensors.agentOptedOut=true\n");
  // The folder must be open to its owner alone. The mask drops the special mode bits, such as
  // set-group-ID, so that only the nine permission bits are compared.
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  ASSERT_EQ(defaults.setBool("sensors.agentOptedOut", false), std::nullopt);
  EXPECT_FALSE(defaults.boolForKey("sensors.agentOptedOut"));
  // Another instance over the same file sees the change.
  EXPECT_FALSE(linux_backend::KeyFileDefaults(file).boolForKey("sensors.agentOptedOut"));
}

TEST(KeyFileDefaultsTest, AWriteKeepsTheFilesOtherLinesAndLeavesNoTemporaryFile) {
  TemporaryFolder folder;
  const auto file = folder.write("defaults.ini", "# the user's note\n[Defaults]\nother=1\n");
  linux_backend::KeyFileDefaults defaults(file);

  ASSERT_EQ(defaults.setBool("sensors.agentOptedOut", true), std::nullopt);

  // The comment and the other key stay where they were, and the new key goes at the end of its
  // group.
  EXPECT_EQ(contents(file), "# the user's note\n[Defaults]\nother=1\nsensors.agentOptedOut=true\n");
  std::size_t entries = 0;
  // Counts what is in the folder: a temporary file left by the write would make it two.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(KeyFileDefaultsTest, AFailedWriteSaysWhyAndKeepsTheOldValue) {
  TemporaryFolder folder;
  // A plain file in the place of the parent folder makes creating it fail whatever the user's
  // rights; taking permissions away would not stop root.
  folder.write("blocker", "a file where a folder is needed");
  const auto blocked = folder.path() / "blocker/defaults.ini";
  const auto error = linux_backend::KeyFileDefaults(blocked).setBool("k", true);
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, StartsWith("Cannot create " + (folder.path() / "blocker").string()));

  // A file that exists but cannot be read is not overwritten: its other lines would go.
  std::filesystem::create_directories(folder.path() / "folder.ini");
  // Here the parent folder exists, so the write gets as far as reading the old contents and fails
  // there, with a different message from the one above.
  linux_backend::KeyFileDefaults unreadable(folder.path() / "folder.ini");
  const auto readError = unreadable.setBool("k", true);
  ASSERT_TRUE(readError.has_value());
  EXPECT_THAT(*readError, StartsWith("Cannot read "));
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "folder.ini"));
}

// Texts share the file with the flags; a line break would split a value into a line of
// its own, which could then set another key.
TEST(KeyFileDefaultsTest, TextsReadBackBesideTheFlagsAndNeverSpanLines) {
  TemporaryFolder folder;
  const auto file = folder.path() / "defaults.ini";
  linux_backend::KeyFileDefaults defaults(file);
  // A text that was never set is told apart from a set one, unlike a flag, which just reads as
  // false.
  EXPECT_EQ(defaults.stringForKey("sensors.history.range"), std::nullopt);

  ASSERT_EQ(defaults.setBool("sensors.agentOptedOut", true), std::nullopt);
  ASSERT_EQ(defaults.setString("sensors.history.range", "7d"), std::nullopt);
  // Setting a key again replaces its line; the exact text at the end would show a second one.
  ASSERT_EQ(defaults.setString("sensors.history.range", "30d"), std::nullopt);
  EXPECT_EQ(defaults.stringForKey("sensors.history.range"), "30d");
  EXPECT_TRUE(defaults.boolForKey("sensors.agentOptedOut"));

  // Written as it is, the first value would add a line turning the opt-out flag off. A lone
  // carriage return is refused as well.
  for (const char* value : {"1h\nsensors.agentOptedOut=false", "1h\r"}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(defaults.setString("sensors.history.range", value).has_value());
  }
  // Both refused writes left the file as it was, with the last accepted range.
  EXPECT_EQ(contents(file), "[Defaults]\nsensors.agentOptedOut=true\nsensors.history.range=30d\n");
}

TEST(KeyFileDefaultsTest, WithoutAFileNothingIsStored) {
  // With an empty path a write reports an error, and the value is not kept in memory either: the
  // read after it still gives false.
  linux_backend::KeyFileDefaults defaults{std::filesystem::path()};
  EXPECT_FALSE(defaults.boolForKey("k"));
  EXPECT_TRUE(defaults.setBool("k", true).has_value());
  EXPECT_FALSE(defaults.boolForKey("k"));
}

TEST(ConfigDirectoryTest, XdgConfigHomeElseDotConfig) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/tmp/xdg", "/home/ada", "/tmp/xdg/vantorel-sensors"},
      {nullptr, "/home/ada", "/home/ada/.config/vantorel-sensors"},
      {"", "/home/ada", "/home/ada/.config/vantorel-sensors"},
      // Relative values are invalid and ignored.
      {"relative/xdg", "/home/ada", "/home/ada/.config/vantorel-sensors"},
  };
  // A null, empty or relative `XDG_CONFIG_HOME` falls back to `.config` under `HOME`; only the
  // absolute one is used. Both variables are set in each round, so the result does not depend on
  // the environment the tests run in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(configDirectory(), c.expected);
    EXPECT_EQ(defaultsFilePath(), std::filesystem::path(c.expected) / "defaults.ini");
  }
}

}  // namespace
}  // namespace vantorel::app
