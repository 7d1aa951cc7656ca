// Trust folders are opened once and checked on the open folders: in a prefix root
// owns, every folder from / down must be root's alone; in a user's own prefix only the
// folder itself is judged, as before. The trees are made by root (root-owned folders
// need it), and the same cases hold whoever reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agent/identity/trust_anchors.hpp"
#include "test_authority.hpp"

namespace vantorel::agent::identity {
namespace {

using testing::makeTestAuthority;
using testing::TempDir;

constexpr uid_t otherUser = 65534;

// <root>/prefix/share/vantorel-sensors/trust holding one anchor, all root's (0755 and
// 0644), for a case to spoil.
struct Tree {
  std::filesystem::path prefix;
  std::filesystem::path product;
  std::filesystem::path trust;
};

Tree makeTree(const std::filesystem::path& root, const std::filesystem::path& anchor) {
  Tree tree{root / "prefix", root / "prefix" / "share" / "vantorel-sensors",
            root / "prefix" / "share" / "vantorel-sensors" / "trust"};
  std::filesystem::create_directories(tree.trust);
  for (const auto& folder : {root, tree.prefix, tree.prefix / "share", tree.product, tree.trust}) {
    ::chmod(folder.c_str(), 0755);
  }
  std::filesystem::copy_file(anchor, tree.trust / "anchor.pem");
  ::chmod((tree.trust / "anchor.pem").c_str(), 0644);
  return tree;
}

class TrustFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the trees hold folders owned by root and by another user";
    }
    authority_ = makeTestAuthority(dir_.path() / "ca", "Trust folder");
  }
  TempDir dir_;
  testing::TestAuthority authority_;
};

TEST_F(TrustFolderTest, InARootOwnedPrefixEveryFolderDownFromRootMustBeRootsAlone) {
  struct Case {
    const char* name;
    std::function<void(const Tree&)> spoil;
    // The folder named in the one line said, relative to the case's tree root; empty
    // when the anchor is trusted.
    std::function<std::filesystem::path(const Tree&)> blamed;
    const char* why;
  };
  const auto none = [](const Tree&) {};
  const auto product = [](const Tree& t) { return t.product; };
  const auto trust = [](const Tree& t) { return t.trust; };
  const Case cases[] = {
      {"all root's", none, nullptr, nullptr},
      {"a parent owned by another user",
       [](const Tree& t) { ASSERT_EQ(::chown(t.product.c_str(), otherUser, 0), 0); }, product,
       "owned by uid 65534, not root"},
      {"a parent writable by every user",
       [](const Tree& t) { ASSERT_EQ(::chmod(t.product.c_str(), 0777), 0); }, product,
       "writable by every user"},
      {"a parent writable by its group",
       [](const Tree& t) { ASSERT_EQ(::chmod(t.product.c_str(), 0775), 0); }, product,
       "writable by its group"},
      {"a root-owned sticky parent, like /tmp",
       [](const Tree& t) { ASSERT_EQ(::chmod(t.product.c_str(), 01777), 0); }, nullptr, nullptr},
      {"the prefix writable by every user",
       [](const Tree& t) { ASSERT_EQ(::chmod(t.prefix.c_str(), 0777), 0); },
       [](const Tree& t) { return t.prefix; }, "writable by every user"},
      {"the trust folder itself sticky and open to all",
       [](const Tree& t) { ASSERT_EQ(::chmod(t.trust.c_str(), 01777), 0); }, trust,
       "writable by every user"},
      {"the trust folder a symbolic link to a good one",
       [](const Tree& t) {
         std::filesystem::rename(t.trust, t.product / "elsewhere");
         std::filesystem::create_directory_symlink("elsewhere", t.trust);
       },
       trust, "a symbolic link, not followed where root owns the prefix"},
      {"a parent a symbolic link",
       [](const Tree& t) {
         std::filesystem::rename(t.product, t.prefix / "share" / "real");
         std::filesystem::create_directory_symlink("real", t.product);
       },
       product, "a symbolic link, not followed where root owns the prefix"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto root = dir_.path() / ("case" + std::to_string(index++));
    const Tree tree = makeTree(root, authority_.caPem());
    c.spoil(tree);
    TrustAnchors anchors;
    anchors.loadFolder(tree.trust, AnchorOwnership{true, 0});
    if (!c.blamed) {
      EXPECT_EQ(anchors.size(), 1U);
      EXPECT_TRUE(anchors.problems().empty()) << anchors.problems()[0];
    } else {
      EXPECT_EQ(anchors.size(), 0U);
      ASSERT_EQ(anchors.problems().size(), 1U);
      EXPECT_EQ(anchors.problems()[0], c.blamed(tree).string() + ": " + c.why + "; not trusted");
    }
  }
}

TEST_F(TrustFolderTest, AnchorsAreCheckedOnTheOpenFileAndLinksNotFollowed) {
  const Tree tree = makeTree(dir_.path() / "files", authority_.caPem());
  std::filesystem::copy_file(authority_.caPem(), dir_.path() / "elsewhere.pem");
  std::filesystem::create_symlink(dir_.path() / "elsewhere.pem", tree.trust / "linked.pem");
  std::filesystem::copy_file(authority_.caPem(), tree.trust / "theirs.pem");
  ASSERT_EQ(::chown((tree.trust / "theirs.pem").c_str(), otherUser, 0), 0);
  TrustAnchors anchors;
  anchors.loadFolder(tree.trust, AnchorOwnership{true, 0});
  EXPECT_EQ(anchors.size(), 1U);
  ASSERT_EQ(anchors.problems().size(), 2U);
  EXPECT_EQ(anchors.problems()[0],
            (tree.trust / "linked.pem").string() + ": a symbolic link, not followed; not trusted");
  EXPECT_EQ(anchors.problems()[1],
            (tree.trust / "theirs.pem").string() + ": owned by uid 65534, not root; not trusted");
}

// A user's own prefix (a build tree, ~/.local) is the user's to change anyway: as
// before, only the trust folder itself is judged, and a link to it is followed.
TEST_F(TrustFolderTest, InAUsersPrefixOnlyTheFolderItselfIsJudged) {
  const AnchorOwnership user{false, otherUser};
  const Tree tree = makeTree(dir_.path() / "user", authority_.caPem());
  ASSERT_EQ(::chown(tree.prefix.c_str(), otherUser, 0), 0);
  ASSERT_EQ(::chmod(tree.product.c_str(), 0777), 0);
  std::filesystem::rename(tree.trust, tree.product / "elsewhere");
  std::filesystem::create_directory_symlink("elsewhere", tree.trust);
  TrustAnchors anchors;
  anchors.loadFolder(tree.trust, user);
  EXPECT_EQ(anchors.size(), 1U);
  EXPECT_TRUE(anchors.problems().empty());

  ASSERT_EQ(::chmod((tree.product / "elsewhere").c_str(), 0777), 0);
  TrustAnchors open;
  open.loadFolder(tree.trust, user);
  EXPECT_EQ(open.size(), 0U);
  ASSERT_EQ(open.problems().size(), 1U);
  EXPECT_EQ(open.problems()[0], tree.trust.string() + ": writable by every user; not trusted");
}

}  // namespace
}  // namespace vantorel::agent::identity
