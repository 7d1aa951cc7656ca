/*
 * Runs replaceFile on a real temporary folder, a new one for each test, and looks at what is left
 * on disk. An empty result means success, while a failure carries a message that names the path.
 * Comparing the folder's full list of names is what would reveal a temporary file left behind,
 * after a success as well as after a failure.
 */
#include "platform/linux/atomic_file.hpp"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace vantorel::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantorel-atomic-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable string, and
    // folder_ can take the name only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // A test may have taken write permission away, and removing entries from a folder needs it.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }

  // The iterator lists dot files too, so a hidden temporary file would also show up here.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(AtomicFile, ReplacesTheFileWholeWithModeRegardlessOfTheUmask) {
  // This umask strips all group and other bits from new files, so the read bits expected below
  // show that the mode does not depend on it. It applies to the whole process and is therefore put
  // back before the checks.
  const mode_t previous = ::umask(077);
  EXPECT_EQ(replaceFile(folder_, "m.prom", "first\n"), std::nullopt);
  EXPECT_EQ(replaceFile(folder_, "m.prom", "second, longer\n"), std::nullopt);
  ::umask(previous);

  EXPECT_EQ(contents(folder_ / "m.prom"), "second, longer\n");
  EXPECT_EQ(fs::status(folder_ / "m.prom").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(names(), std::set<std::string>{"m.prom"});
}

// A link in the target's place is replaced, not followed: the file it pointed to is
// untouched.
TEST_F(AtomicFile, ReplacesALinkRatherThanWritingThroughIt) {
  const fs::path elsewhere = folder_ / "elsewhere";
  std::ofstream(elsewhere) << "keep\n";
  fs::create_symlink(elsewhere, folder_ / "m.prom");
  EXPECT_EQ(replaceFile(folder_, "m.prom", "new\n"), std::nullopt);
  // contents() follows links, so only this check shows that the entry itself is now a plain file.
  EXPECT_FALSE(fs::is_symlink(folder_ / "m.prom"));
  EXPECT_EQ(contents(folder_ / "m.prom"), "new\n");
  EXPECT_EQ(contents(elsewhere), "keep\n");
}

TEST_F(AtomicFile, NamesTheFolderWhenItIsMissingOrNoFolder) {
  std::ofstream(folder_ / "plain") << "x";
  // The reasons are the system's texts for ENOENT and ENOTDIR.
  const struct {
    fs::path folder;
    const char* reason;
  } cases[] = {
      {folder_ / "missing", "No such file or directory"},
      {folder_ / "plain", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto failure = replaceFile(c.folder, "m.prom", "text\n");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, "cannot use the folder " + c.folder.string() + ": " + c.reason);
  }
  EXPECT_EQ(names(), std::set<std::string>{"plain"});
}

// The rename fails when a folder stands where the file goes: the temporary file written
// so far is removed, and what was there stays.
TEST_F(AtomicFile, LeavesNothingBehindWhenTheRenameFails) {
  fs::create_directory(folder_ / "m.prom");
  std::ofstream(folder_ / "m.prom" / "inside") << "x";
  const auto failure = replaceFile(folder_, "m.prom", "text\n");
  ASSERT_TRUE(failure.has_value());
  EXPECT_THAT(failure->message, HasSubstr("cannot replace " + (folder_ / "m.prom").string()));
  EXPECT_EQ(names(), std::set<std::string>{"m.prom"});
  EXPECT_TRUE(fs::exists(folder_ / "m.prom" / "inside"));
}

// A folder the caller may not write into. Root may write anywhere, so as root the call
// runs in a child that has become nobody.
TEST_F(AtomicFile, SaysSoWhenTheFolderIsNotWritable) {
  // Others keep read and search permission because mkdtemp makes the folder for its owner alone.
  // The child running as another user must get in and fail only at creating the file.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  // Gives a bool instead of using EXPECT, since a failure recorded in the child would not reach
  // the parent; only the exit status does.
  const auto attempt = [this] {
    const auto failure = replaceFile(folder_, "m.prom", "text\n");
    return failure && failure->message ==
                          "cannot create a file in " + folder_.string() + ": Permission denied";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    // Giving up root cannot be undone, so a child does it. It leaves through _exit, which skips
    // TearDown and exit handlers, and the folder stays for the parent to check.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      constexpr uid_t nobody = 65534;
      // The order matters: once the user is changed, the process may no longer change its groups.
      const bool dropped =
          ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
      ::_exit(dropped && attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
