#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "platform/unique_fd.hpp"

namespace vantorel::agent::identity {

// What identifies one version of a file: a rewrite changes the size, mtime or ctime,
// and ctime cannot be set back by the file's owner.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  std::int64_t ctimeSeconds = 0;
  std::int64_t ctimeNanoseconds = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
  friend bool operator<(const FileStamp& a, const FileStamp& b) {
    return std::tie(a.device, a.inode, a.size, a.mtimeSeconds, a.mtimeNanoseconds, a.ctimeSeconds,
                    a.ctimeNanoseconds) < std::tie(b.device, b.inode, b.size, b.mtimeSeconds,
                                                   b.mtimeNanoseconds, b.ctimeSeconds,
                                                   b.ctimeNanoseconds);
  }
};

FileStamp stampOf(const struct stat& info);

// The stamp of the regular file open on `fd`; absent when fstat fails or it is not a
// regular file.
std::optional<FileStamp> stampRegularFile(int fd);

// Opens `path` read-only for a bounded read: non-blocking (a FIFO cannot stall the
// caller), close-on-exec, never as a controlling terminal.
platform::UniqueFd openForReading(const std::filesystem::path& path);

// The whole content of the regular file open on `fd`, read from offset 0, when it is
// at most `limit` bytes; absent otherwise or on a read error.
std::optional<std::string> readRegularFile(int fd, std::size_t limit);
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace vantorel::agent::identity
