/*
 * Checks how the program finds its surroundings: whether a bundle folder counts as installed, how
 * a string is read from a property list, how resource names become paths, and where the main
 * bundle and the home folder are. The first two are tested as functions of their arguments, the
 * others on a temporary folder, the build tree or a changed HOME. The main bundle tests need the
 * build to have filled its share folder, Info.plist included.
 */
#include "bundle/bundle.hpp"

#include <gtest/gtest.h>

#include "temporary_folder.hpp"

namespace vantorel::bundle {
namespace {

using vantorel::testing::ScopedEnvironment;
using vantorel::testing::TemporaryFolder;

// The match goes by whole path components, not by characters: /usr/local lies under /usr, while
// /usrlocal and /home/ada/.localstuff just begin with the same letters. A .local folder counts for
// the given home, not for another user's.
TEST(IsInstalledInApplicationsTest, PrefixTestOnTheBundleFolder) {
  const struct {
    const char* bundle;
    const char* home;
    bool installed;
  } cases[] = {
      {"/usr", "/home/ada", true},
      {"/usr/", "/home/ada", true},
      {"/usr/local", "/home/ada", true},
      {"/opt/vantorel", "/home/ada", true},
      {"/home/ada/.local", "/home/ada", true},
      {"/home/ada/.local/", "/home/ada/", true},  // a home given with a trailing slash
      {"/home/ada/.local/opt/vantorel", "/home/ada", true},
      {"/home/ada/Downloads/vantorel", "/home/ada", false},
      {"/home/ada/.localstuff", "/home/ada", false},
      {"/home/bob/.local", "/home/ada", false},
      {"/usrlocal", "/home/ada", false},
      {"/optional", "/home/ada", false},
      {"/USR", "/home/ada", false},  // case matters
      {"/media/ada/disk/vantorel", "/home/ada", false},
      {"/work/vantorel/build", "/home/ada", false},
      {"", "/home/ada", false},
      // A home that names no folder cannot make anything installed.
      {"/.local", "", false},
      {"relative/.local", "relative", false},
      {"/.local", "/", true},
  };
  for (const auto& c : cases) {
    // Both paths go into the trace because the same bundle can give two answers: /.local is not
    // installed for an empty home, but is for the home "/".
    SCOPED_TRACE(std::string(c.bundle) + " in " + c.home);
    EXPECT_EQ(isInstalledInApplications(c.bundle, c.home), c.installed);
  }
}

TEST(InfoStringFromXmlTest, ReadsTopLevelStrings) {
  // One text serves the found, wrong type and wrong level rows. The raw string opens directly with
  // the XML declaration, which may not have even a newline before it.
  const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleShortVersionString</key>
  <string>1.4.2</string>
  <key>CFBundleVersion</key>
  <integer>7</integer>
  <key>Nested</key>
  <dict><key>Inner</key><string>x</string></dict>
</dict>
</plist>
)";
  const struct {
    std::string xml;
    const char* key;
    // nullopt stands alike for a missing key, a value of another type and text that is no complete
    // property list.
    std::optional<std::string> expected;
  } cases[] = {
      {plist, "CFBundleShortVersionString", "1.4.2"},
      {plist, "CFBundleVersion", std::nullopt},  // an integer is not a string
      {plist, "Inner", std::nullopt},            // only the top level counts
      {plist, "Missing", std::nullopt},
      {"", "CFBundleShortVersionString", std::nullopt},
      {"garbage", "CFBundleShortVersionString", std::nullopt},
      {"<plist version=\"1.0\"><array><string>1.0</string></array></plist>", "x", std::nullopt},
      {"<plist version=\"1.0\"><dict><key>K</key>", "K", std::nullopt},  // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(infoStringFromXml(c.xml, c.key), c.expected);
  }
}

TEST(BundleTest, ResourcesLiveInTheShareFolder) {
  TemporaryFolder prefix;
  prefix.write("share/vantorel-sensors/Info.plist",
               "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
               "<string>2.0</string></dict></plist>");
  // A resource may be a folder too: locale is looked up below with an empty extension, which adds
  // no dot to the name.
  std::filesystem::create_directories(prefix.path() / "share/vantorel-sensors/locale/en.lproj");
  // Made after the folder is filled, so the test does not depend on when the bundle reads its
  // Info.plist.
  const Bundle bundle(prefix.path());

  EXPECT_EQ(bundle.resourcePath(), prefix.path() / "share/vantorel-sensors");
  EXPECT_EQ(bundle.infoString("CFBundleShortVersionString"), "2.0");
  EXPECT_EQ(bundle.pathForResource("Info", "plist"),
            prefix.path() / "share/vantorel-sensors/Info.plist");
  EXPECT_EQ(bundle.pathForResource("locale", ""), prefix.path() / "share/vantorel-sensors/locale");
  EXPECT_EQ(bundle.pathForResource("missing", "plist"), std::nullopt);
  // A resource name never leads out of the resource folder.
  EXPECT_EQ(bundle.pathForResource("..", ""), std::nullopt);
  // This path leads back to the Info.plist that exists, so the refusal must come from the ".." in
  // the name and not from a missing file.
  EXPECT_EQ(bundle.pathForResource("../vantorel-sensors/Info", "plist"), std::nullopt);

  // A bundle can be made for a folder that does not exist; asking it for a string gives nullopt
  // and does not throw.
  EXPECT_EQ(Bundle(prefix.path() / "nowhere").infoString("CFBundleShortVersionString"),
            std::nullopt);
}

// Test binaries sit in <build>/tests, beside <build>/bin: the same parent, so the main
// bundle of a test is the build tree, as it is for the program.
TEST(MainBundleTest, IsTheFolderAboveTheExecutable) {
  // Both sides are resolved first, so that symbolic links or dot parts in one spelling of the
  // folder do not make equal places differ.
  EXPECT_EQ(std::filesystem::weakly_canonical(mainBundle().resourcePath()),
            std::filesystem::weakly_canonical(VANTOREL_BUILD_SHARE_DIR));
  // Equal addresses show that the calls refer to one shared object, not to a new bundle per call.
  EXPECT_EQ(&mainBundle(), &mainBundle());
}

// The agent answers release-version requests from this value.
TEST(MainBundleTest, TheBuiltInfoPlistStatesTheProjectVersion) {
  EXPECT_EQ(mainBundle().infoString("CFBundleShortVersionString"), VANTOREL_PROJECT_VERSION);
}

// An absolute HOME is returned as it stands; a relative one is passed over. The two values live in
// separate blocks, so the first guard is gone before the second is made.
TEST(HomeDirectoryTest, HomeWhenAbsoluteElseThePasswordDatabase) {
  {
    ScopedEnvironment home("HOME", "/home/ada");
    EXPECT_EQ(homeDirectory(), "/home/ada");
  }
  {
    ScopedEnvironment home("HOME", "relative");
    const std::string fromDatabase = homeDirectory();
    // The answer depends on the machine, and the account may have no entry, so empty is accepted.
    // What must not come back is the relative value.
    EXPECT_TRUE(fromDatabase.empty() || fromDatabase.front() == '/');
  }
}

}  // namespace
}  // namespace vantorel::bundle
