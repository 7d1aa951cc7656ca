/*
 * Checks two parsers of Linux proc texts on fixed input. codeMappings turns a memory map listing
 * into its executable mappings, or into no value at all if a line is malformed, and tracerPid
 * takes one number out of a status text.
 */
#include "agent/process_maps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::agent {
namespace {

// Eight of the ten lines are executable. The two executable libc lines share device and inode and
// become one entry, which leaves seven.
const std::string maps =
    "55d0c4a00000-55d0c4a02000 r--p 00000000 fe:00 1311    /usr/bin/client\n"
    "55d0c4a02000-55d0c4a08000 r-xp 00002000 fe:00 1311    /usr/bin/client\n"
    "55d0c5e3e000-55d0c5e5f000 rw-p 00000000 00:00 0       [heap]\n"
    "7f3a12a00000-7f3a12b85000 r-xp 00028000 fe:00 332835  /usr/lib/x86_64-linux-gnu/libc.so.6\n"
    "7f3a12c00000-7f3a12c01000 r-xp 00000000 fe:00 332835  /usr/lib/x86_64-linux-gnu/libc.so.6\n"
    "7f3a13000000-7f3a13001000 rwxp 00000000 00:00 0 \n"
    "7f3a13100000-7f3a13101000 r-xp 00000000 00:05 2048    /memfd:jit (deleted)\n"
    "7f3a13200000-7f3a13201000 r-xp 00000000 103:02 99     /home/me/my lib.so\n"
    "7ffd3c5f2000-7ffd3c5f4000 r-xp 00000000 00:00 0       [vdso]\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";

TEST(CodeMappings, ListsEachFileOnceAndEveryMappingWithoutOne) {
  const auto mappings = codeMappings(maps);
  ASSERT_TRUE(mappings);
  std::vector<std::string> paths;
  for (const auto& mapping : *mappings) {
    paths.push_back(mapping.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/usr/bin/client", "/usr/lib/x86_64-linux-gnu/libc.so.6", "",
                       "/memfd:jit (deleted)", "/home/me/my lib.so", "[vdso]", "[vsyscall]"}))
      << "only executable mappings; the heap is not";
  // The fifth entry has a space in its path, and its device 103:02 is hexadecimal: major 0x103 is
  // 259 in decimal. The inode after it is decimal.
  const CodeMapping& library = (*mappings)[4];
  EXPECT_EQ(library.deviceMajor, 0x103U);
  EXPECT_EQ(library.deviceMinor, 2U);
  EXPECT_EQ(library.inode, 99U);
  EXPECT_TRUE((*mappings)[2].anonymous()) << "writable and executable, backed by no file";
  EXPECT_FALSE((*mappings)[3].anonymous()) << "a file, even a deleted one";
  // The vdso line has device 00:00 and inode 0 just like the anonymous mapping, so the bracketed
  // name has to tell them apart.
  EXPECT_TRUE((*mappings)[5].kernelCode());
  EXPECT_TRUE((*mappings)[6].kernelCode());
  EXPECT_FALSE((*mappings)[5].anonymous());
}

TEST(CodeMappings, AnythingThatIsNoMappingIsNoListing) {
  // One bad line makes the whole result empty instead of being skipped, so a caller cannot mistake
  // a partly read listing for a complete one.
  for (const std::string bad : {
           "7f3a-7f3b r-xp 0 fe:00\n",                 // no inode
           "7f3a-7f3b r-x 00000000 fe:00 1 /lib\n",    // three permissions
           "7f3a7f3b r-xp 00000000 fe:00 1 /lib\n",    // no range
           "7f3a-7f3b r-xp 00000000 fe00 1 /lib\n",    // no device
           "7f3a-7f3b r-xp 00000000 fe:00 x1 /lib\n",  // no number
           "7f3a-7f3b r-xp 00000000 fe:00 -1 /lib\n",  // no number
       }) {
    EXPECT_FALSE(codeMappings(bad)) << bad;
  }
  EXPECT_TRUE(codeMappings("")) << "nothing mapped is an empty listing";
}

// 0 is a real answer, the kernel's way of saying that no process traces this one. A missing line
// or a value that is no number gives nullopt, which keeps unknown apart from untraced.
TEST(TracerPid, ReadsTheStatusLine) {
  EXPECT_EQ(tracerPid("Name:\tclient\nState:\tS (sleeping)\nTracerPid:\t0\nUid:\t1000\n"), 0);
  EXPECT_EQ(tracerPid("Name:\tclient\nTracerPid:\t4242\n"), 4242);
  EXPECT_EQ(tracerPid("Name:\tclient\n"), std::nullopt);
  EXPECT_EQ(tracerPid("TracerPid:\tlots\n"), std::nullopt);
}

}  // namespace
}  // namespace vantorel::agent
