/*
 * Runs AutostartFile against real files in a temporary folder and checks both what it reports and
 * what lies on disk afterwards. setEnabled() answers std::nullopt on success and a problem
 * otherwise, and enabled() is asked again after each change so that the two have to agree. The
 * cases go from a fresh entry through one hidden by other means to places and paths that cannot be
 * written.
 */
#include "menubar/linux/autostart_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temporary_folder.hpp"

namespace vantorel::menubar::linux_backend {
namespace {

using vantorel::testing::ScopedEnvironment;
using vantorel::testing::TemporaryFolder;

// A file that cannot be opened gives an empty string rather than an error.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AutostartFileTest, SwitchesTheEntryOnAndOff) {
  const TemporaryFolder folder;
  const auto entry = folder.path() / "config/autostart/com.dostrevel.vantorel.menubar.desktop";
  const AutostartFile file(entry, "/opt/My Tools/bin/vantorel-sensors-menubar", "Vantorel Sensors");

  EXPECT_FALSE(file.enabled());
  EXPECT_EQ(file.setEnabled(true), std::nullopt);  // the folders are made on the way
  EXPECT_TRUE(file.enabled());
  // The line breaks on both sides pin the whole line, and the quotes are needed because the path
  // holds a space.
  EXPECT_THAT(contents(entry),
              ::testing::HasSubstr("\nExec=\"/opt/My Tools/bin/vantorel-sensors-menubar\"\n"));
  // The mask keeps the nine permission bits, so what is compared is read and write for the owner
  // and read for others.
  EXPECT_EQ(std::filesystem::status(entry).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));

  EXPECT_EQ(file.setEnabled(false), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(file.enabled());
  EXPECT_EQ(file.setEnabled(false), std::nullopt);  // nothing to remove is no failure
}

TEST(AutostartFileTest, AnEntrySwitchedOffElsewhereCountsAsOffAndIsReplacedWhenSwitchedOn) {
  const TemporaryFolder folder;
  // Hidden=true tells a desktop to treat the entry as absent, so the file exists and still counts
  // as off.
  const auto entry = folder.write("com.dostrevel.vantorel.menubar.desktop",
                                  "[Desktop Entry]\nExec=/old/path\nHidden=true\n");
  const AutostartFile file(entry, "/usr/bin/vantorel-sensors-menubar", "Vantorel Sensors");
  EXPECT_FALSE(file.enabled());
  EXPECT_EQ(file.setEnabled(true), std::nullopt);
  EXPECT_TRUE(file.enabled());
  EXPECT_THAT(contents(entry), ::testing::Not(::testing::HasSubstr("/old/path")));
}

TEST(AutostartFileTest, FailuresSayWhy) {
  const TemporaryFolder folder;
  folder.write("config", "a file where the folder should be");
  const AutostartFile blocked(folder.path() / "config/autostart/x.desktop", "/usr/bin/x", "X");
  const auto problem = blocked.setEnabled(true);
  ASSERT_TRUE(problem);
  EXPECT_THAT(*problem, ::testing::HasSubstr("config"));
  EXPECT_FALSE(blocked.enabled());

  const AutostartFile homeless(std::nullopt, "/usr/bin/x", "X");
  EXPECT_TRUE(homeless.setEnabled(true));
  EXPECT_FALSE(homeless.enabled());

  // A line break would end the Exec line early, so the path is refused and no file is left behind.
  const AutostartFile unwritable(folder.path() / "x.desktop", "/bad\npath", "X");
  EXPECT_TRUE(unwritable.setEnabled(true));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.desktop"));
}

TEST(AutostartFileTest, UsersEntryLiesInXdgConfigHome) {
  const TemporaryFolder folder;
  const ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  const AutostartFile file("/usr/bin/vantorel-sensors-menubar", "Vantorel Sensors");
  EXPECT_EQ(file.entryPath(),
            folder.path() / "autostart" / "com.dostrevel.vantorel.menubar.desktop");
}

}  // namespace
}  // namespace vantorel::menubar::linux_backend
