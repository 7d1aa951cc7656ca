/*
 * Opens files, takes their stamps and reads them whole within a size limit. The type and size are
 * taken with fstat from the open descriptor, so they describe the file that is then read, even if
 * its path has come to name another one.
 */
#include "agent/identity/bounded_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantorel::agent::identity {

FileStamp stampOf(const struct stat& info) {
  return FileStamp{
      static_cast<std::uint64_t>(info.st_dev),
      static_cast<std::uint64_t>(info.st_ino),
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec),
      static_cast<std::int64_t>(info.st_mtim.tv_nsec),
      static_cast<std::int64_t>(info.st_ctim.tv_sec),
      static_cast<std::int64_t>(info.st_ctim.tv_nsec),
  };
}

std::optional<FileStamp> stampRegularFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return stampOf(info);
}

platform::UniqueFd openForReading(const std::filesystem::path& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

std::optional<std::string> readRegularFile(int fd, std::size_t limit) {
  struct stat info {};
  // The size is checked before the buffer is allocated, so `limit` bounds the memory used as well.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uintmax_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  // Read one byte past the stated size so a file that grew meanwhile is noticed
  // instead of being cut short.
  std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t done = 0;
  // pread may deliver less than asked for, so this goes on until the buffer is full or the file
  // ends. It leaves the descriptor's own offset alone.
  while (done < content.size()) {
    const ssize_t n =
        ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // For a stated size of 100 the buffer holds 101 bytes: reading 101 means the file grew, reading
  // 60 that it shrank, and both are refused.
  if (done != static_cast<std::size_t>(info.st_size)) {
    return std::nullopt;
  }
  content.resize(done);
  return content;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  const platform::UniqueFd fd = openForReading(path);
  if (!fd) {
    return std::nullopt;
  }
  return readRegularFile(fd.get(), limit);
}

}  // namespace vantorel::agent::identity
