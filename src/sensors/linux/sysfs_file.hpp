#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::sensors::linux_backend {

// How one read of a sysfs attribute ended.
enum class SysfsStatus : std::uint8_t {
  ok,
  // ENOENT or ENOTDIR: the file (or a folder above it) is gone, or is a dangling link.
  missing,
  // Opened or listed but not readable: EIO, ENODATA, EAGAIN, EACCES, ENXIO and the like.
  failed,
  // Read, but the text is not what was asked for (not a decimal integer, empty, too long).
  malformed,
};

struct SysfsInteger {
  SysfsStatus status = SysfsStatus::failed;
  std::int64_t value = 0;  // meaningful only when status is ok

  bool ok() const { return status == SysfsStatus::ok; }
};

// Reads a sysfs attribute that holds one decimal integer, as the ABI gives them:
//   "Values are ... fixed point numbers ... written as decimal ASCII, one value per file"
//   (Documentation/hwmon/sysfs-interface.rst), e.g. "45000\n" or "-1250\n".
// One open(O_RDONLY | O_CLOEXEC | O_NONBLOCK), one read into a small buffer, one close;
// never blocks on a FIFO and never follows a read past the first 63 bytes. Surrounding
// blanks and the trailing newline are allowed; anything else is malformed.
SysfsInteger readSysfsInteger(const char* path);
inline SysfsInteger readSysfsInteger(const std::string& path) {
  return readSysfsInteger(path.c_str());
}

// The same, for the file `name` in the folder that `directory` (an O_PATH or ordinary
// directory descriptor) stands for: openat resolves one component instead of a whole path.
SysfsInteger readSysfsIntegerAt(int directory, const char* name);

// Reads a short text attribute ("coretemp\n", "Package id 0\n", "suspended\n") without its
// surrounding blanks. Absent when the file cannot be read, or holds more than 255 bytes
// or a NUL byte.
std::optional<std::string> readSysfsText(const char* path);
inline std::optional<std::string> readSysfsText(const std::string& path) {
  return readSysfsText(path.c_str());
}

std::optional<std::string> readSysfsTextAt(int directory, const char* name);
// The same, saying in `status` how the read ended (ok also for a text that is then absent
// for its length or a NUL byte: the file is there).
std::optional<std::string> readSysfsTextAt(int directory, const char* name, SysfsStatus& status);

// An O_PATH descriptor of a folder, closed with the handle; -1 when the folder could not
// be opened. Reads relative to it skip the walk down a long sysfs path.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(const std::string& path);
  // The folder `name` leads to from the folder `directory` stands for (links followed).
  FolderHandle(int directory, const char* name);

  // A handle that can also be listed (a directory opened for reading, not an O_PATH one).
  static FolderHandle listable(int directory, const char* name);
  FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Another handle on the same folder (one dup); invalid when this one is.
  FolderHandle duplicate() const;

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// The entry names of a folder opened by FolderHandle::listable and not listed yet, in the
// order the file system gives them, names that start with a dot (".", "..") left out;
// absent when the folder cannot be read. One getdents64 for a folder of sysfs' size, into
// a buffer on the stack: no DIR stream and its heap buffer.
std::optional<std::vector<std::string>> listFolder(const FolderHandle& folder);

}  // namespace vantorel::sensors::linux_backend
