#include "sensors/linux/sysfs_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

namespace vantorel::sensors::linux_backend {
namespace {

constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

SysfsStatus statusOfErrno(int error) {
  return error == ENOENT || error == ENOTDIR ? SysfsStatus::missing : SysfsStatus::failed;
}

// Opens, reads once into `buffer`, closes. Returns the byte count, or -1 with `status`
// set. One read is enough: a sysfs attribute delivers its whole text (at most a page)
// to the first read at offset 0.
template <std::size_t N>
ssize_t readOnce(int directory, const char* path, std::array<char, N>& buffer,
                 SysfsStatus& status) {
  const int fd = ::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    status = statusOfErrno(errno);
    return -1;
  }
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  const int readError = errno;
  ::close(fd);
  if (n < 0) {
    status = statusOfErrno(readError);
    return -1;
  }
  status = SysfsStatus::ok;
  return n;
}

// Decimal integer with an optional minus sign, nothing else; absent on overflow.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // Accumulate as a negative number so that INT64_MIN fits too.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const int digit = c - '0';
    if (value < (lowest + digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 - digit;
  }
  if (negative) {
    return value;
  }
  if (value == lowest) {
    return std::nullopt;
  }
  return -value;
}

}  // namespace

SysfsInteger readSysfsInteger(const char* path) {
  return readSysfsIntegerAt(AT_FDCWD, path);
}

SysfsInteger readSysfsIntegerAt(int directory, const char* name) {
  // "-9223372036854775808\n" is 21 bytes; a full buffer means a longer text.
  std::array<char, 64> buffer{};
  SysfsInteger result;
  const ssize_t n = readOnce(directory, name, buffer, result.status);
  if (n < 0) {
    return result;
  }
  if (static_cast<std::size_t>(n) == buffer.size()) {
    result.status = SysfsStatus::malformed;
    return result;
  }
  const auto value =
      parseDecimal(trimmed(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
  if (!value) {
    result.status = SysfsStatus::malformed;
    return result;
  }
  result.value = *value;
  return result;
}

std::optional<std::string> readSysfsText(const char* path) {
  return readSysfsTextAt(AT_FDCWD, path);
}

std::optional<std::string> readSysfsTextAt(int directory, const char* name) {
  SysfsStatus status = SysfsStatus::failed;
  return readSysfsTextAt(directory, name, status);
}

std::optional<std::string> readSysfsTextAt(int directory, const char* name, SysfsStatus& status) {
  std::array<char, 256> buffer{};
  const ssize_t n = readOnce(directory, name, buffer, status);
  if (n < 0 || static_cast<std::size_t>(n) == buffer.size()) {
    return std::nullopt;
  }
  const std::string_view text =
      trimmed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  if (text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(text);
}

FolderHandle::FolderHandle(const std::string& path)
    : fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderHandle::FolderHandle(int directory, const char* name)
    : fd_(::openat(directory, name, O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderHandle FolderHandle::listable(int directory, const char* name) {
  return FolderHandle(::openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
}

FolderHandle FolderHandle::duplicate() const {
  return FolderHandle(fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<std::vector<std::string>> listFolder(const FolderHandle& folder) {
  if (!folder.valid()) {
    return std::nullopt;
  }
  // Both kernfs and disk file systems fill the buffer until the folder ends or the next
  // entry does not fit, so a buffer with room to spare holds the whole folder: the
  // getdents64 that only says "end" is saved.
  constexpr std::size_t roomForAnEntry = 512;
  // Not cleared: only the bytes getdents64 wrote are read, and clearing 16 KiB on every
  // listing cost more than the listing's own work.
  std::array<char, 16384> buffer;
  std::vector<std::string> names;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::getdents64(folder.fd(), buffer.data(), buffer.size());
    if (n < 0) {
      ok = errno == EINTR;
      if (ok) {
        continue;
      }
      break;
    }
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t at = 0; at + offsetof(dirent64, d_name) < size;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer.data() + at + offsetof(dirent64, d_reclen), sizeof length);
      if (length == 0 || at + length > size) {
        break;
      }
      const char* name = buffer.data() + at + offsetof(dirent64, d_name);
      const std::string_view entry(name, ::strnlen(name, length - offsetof(dirent64, d_name)));
      // Sysfs folders hold no hidden entries; skipping them also skips ".", "..".
      if (!entry.starts_with('.')) {
        names.emplace_back(entry);
      }
      at += length;
    }
    if (size == 0 || size + roomForAnEntry < buffer.size()) {
      break;
    }
  }
  if (!ok) {
    return std::nullopt;
  }
  return names;
}

}  // namespace vantorel::sensors::linux_backend
