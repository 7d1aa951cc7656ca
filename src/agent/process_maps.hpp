#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::agent {

// One mapping of a process that may run code (an "x" in its permissions), as
// /proc/<pid>/maps lists it:
//   7f3a12a00000-7f3a12b85000 r-xp 00028000 fe:00 332835    /usr/lib/x86_64-linux-gnu/libc.so.6
struct CodeMapping {
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  ino_t inode = 0;
  // The mapped file's path, or the kernel's name in brackets ("[vdso]"); empty for
  // anonymous memory.
  std::string path;

  // Memory the kernel itself maps into every process ([vdso], [vsyscall]).
  bool kernelCode() const;
  // Memory backed by no file at all: code written at run time, which nobody signed.
  bool anonymous() const { return inode == 0 && !kernelCode(); }
};

// Adds `mapping` to `mappings` unless the same file is there already.
void addCodeMapping(std::vector<CodeMapping>& mappings, CodeMapping mapping);

// The code mappings of a maps listing, each file once (by device and inode) and
// anonymous or kernel ones as they come; absent when a line does not read as a
// mapping.
std::optional<std::vector<CodeMapping>> codeMappings(std::string_view maps);

// The TracerPid of a /proc/<pid>/status text (0: not traced); absent when it has none.
std::optional<pid_t> tracerPid(std::string_view status);

}  // namespace vantorel::agent
