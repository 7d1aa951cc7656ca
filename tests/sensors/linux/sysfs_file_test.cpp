/*
 * Tests the two readers of small attribute files: readSysfsInteger, which gives a status with its
 * value, and readSysfsText, which gives a string or nullopt. Files, links and a FIFO are made in a
 * scratch tree and read back through the real system calls, so the error cases come from the
 * kernel and not from a mock. The integer reader keeps apart text that is no number, files that
 * are gone and reads that fail; the text reader answers the last two alike.
 */
#include "sensors/linux/sysfs_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fixture_tree.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::ScratchTree;

// Blanks around the number are dropped, but the rest must be a number to its last character: "  7
// " gives 7, while "4 2" and "42abc" are malformed. Overflow is malformed too, not clamped.
TEST(SysfsFile, ReadsIntegersAsTheAttributesHoldThem) {
  struct Case {
    std::string text;
    SysfsStatus status;
    std::int64_t value;
  };
  const Case cases[] = {
      {"45000\n", SysfsStatus::ok, 45000},
      {"-1250\n", SysfsStatus::ok, -1250},
      {"0", SysfsStatus::ok, 0},
      {"  7 \n", SysfsStatus::ok, 7},
      {"9223372036854775807\n", SysfsStatus::ok, INT64_MAX},
      {"-9223372036854775808\n", SysfsStatus::ok, INT64_MIN},
      {"9223372036854775808\n", SysfsStatus::malformed, 0},  // one past the largest
      {"123456789012345678901234567890\n", SysfsStatus::malformed, 0},
      {"", SysfsStatus::malformed, 0},
      {"\n", SysfsStatus::malformed, 0},
      {"-\n", SysfsStatus::malformed, 0},
      {"N/A\n", SysfsStatus::malformed, 0},
      {"42abc\n", SysfsStatus::malformed, 0},
      {"4 2\n", SysfsStatus::malformed, 0},
      {"+5\n", SysfsStatus::malformed, 0},
      {"45.5\n", SysfsStatus::malformed, 0},
      {std::string("45\0", 3), SysfsStatus::malformed, 0},
      // A text that fills the whole buffer is cut, so it is never taken for a number.
      {std::string(64, '1'), SysfsStatus::malformed, 0},
  };
  ScratchTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tree.write("value", c.text);
    const auto read = readSysfsInteger((tree.root() / "value").string());
    EXPECT_EQ(read.status, c.status);
    // The value is compared only for ok, so the zeros in the malformed rows are mere fillers.
    if (c.status == SysfsStatus::ok) {
      EXPECT_EQ(read.value, c.value);
    }
  }
}

TEST(SysfsFile, TellsFilesThatAreGoneFromFilesThatFail) {
  ScratchTree tree;
  tree.write("folder/file", "1\n");
  // The link itself exists; opening it fails with ENOENT because its target does not, so it counts
  // as missing.
  tree.link("dangling", "nowhere/at/all");
  tree.link("eio", "/proc/self/mem");  // reading offset 0 of one's own memory fails with EIO
  const auto at = [&](const char* name) { return (tree.root() / name).string(); };

  EXPECT_EQ(readSysfsInteger(at("missing")).status, SysfsStatus::missing);
  EXPECT_EQ(readSysfsInteger(at("dangling")).status, SysfsStatus::missing);
  EXPECT_EQ(readSysfsInteger(at("folder/file/below")).status, SysfsStatus::missing);  // ENOTDIR
  EXPECT_EQ(readSysfsInteger(at("eio")).status, SysfsStatus::failed);
  // A folder can be opened for reading and fails only at the read, so this covers a different step
  // than a failed open.
  EXPECT_EQ(readSysfsInteger(at("folder")).status, SysfsStatus::failed);  // EISDIR
  EXPECT_FALSE(readSysfsText(at("eio")).has_value());
  EXPECT_FALSE(readSysfsText(at("missing")).has_value());
}

TEST(SysfsFile, NeverBlocksOnAFifo) {
  ScratchTree tree;
  const auto fifo = (tree.root() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK the open would wait for a writer forever.
  EXPECT_FALSE(readSysfsInteger(fifo).ok());
  // Both nullopt and an empty string pass here; what matters is that the call returns.
  EXPECT_EQ(readSysfsText(fifo).value_or(""), "");  // no writer: end of file at once
}

TEST(SysfsFile, ReadsTextWithoutSurroundingBlanks) {
  ScratchTree tree;
  const auto path = (tree.root() / "text").string();
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // An empty file is a valid empty text, not a failure. Text with a NUL inside or too long for the
  // buffer is refused whole instead of being cut. The explicit length 4 keeps the bytes after the
  // NUL, which a plain literal would lose.
  const Case cases[] = {
      {"coretemp\n", "coretemp"},
      {"Package id 0\n", "Package id 0"},
      {"Left side  \n", "Left side"},
      {"", ""},
      {std::string("ab\0c", 4), std::nullopt},
      {std::string(300, 'x'), std::nullopt},  // longer than any attribute we read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tree.write("text", c.text);
    EXPECT_EQ(readSysfsText(path), c.expected);
  }
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
