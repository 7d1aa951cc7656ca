#include "agent/linux/process_code.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "agent/process_maps.hpp"
#include "platform/unique_fd.hpp"

namespace vantorel::agent::linux_backend {
namespace {

using platform::UniqueFd;

// Far more than the mappings a process may have by default (vm.max_map_count 65530).
constexpr std::size_t mapsLimit = std::size_t{16} << 20;
constexpr std::size_t statusLimit = std::size_t{64} << 10;

// The text of a file of the process folder; /proc files state no size, so it is read
// to its end. Absent when it cannot be read or is longer than `limit`.
std::optional<std::string> readProcFile(int processDir, const char* name, std::size_t limit) {
  const UniqueFd file(::openat(processDir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > limit) {
      return std::nullopt;
    }
    if (n == 0) {
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why one file mapping's code may be nobody's signed code; absent when it is fine.
std::optional<std::string> foreignFile(int root, const CodeMapping& mapping,
                                       const struct stat& executable) {
  constexpr std::string_view deleted = " (deleted)";
  if (mapping.path.size() < 2 || mapping.path.front() != '/' || mapping.path.ends_with(deleted)) {
    return "it runs code from a file that is gone or has no name: " + mapping.path;
  }
  // Looked up in the process's own view of the files; the device and inode the kernel
  // lists must be what the path names, or the file is not the one mapped.
  struct stat info {};
  if (::fstatat(root, mapping.path.c_str() + 1, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      major(info.st_dev) != mapping.deviceMajor || minor(info.st_dev) != mapping.deviceMinor ||
      info.st_ino != mapping.inode) {
    return "it runs code from " + mapping.path + ", which is no longer the file it mapped";
  }
  if (sameFile(info, executable)) {
    return std::nullopt;
  }
  if (info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return std::nullopt;
  }
  return "it runs code from " + mapping.path +
         ", which is neither its executable nor a file only root may change";
}

}  // namespace

std::optional<std::string> unsignedCodeIn(int processDir, const struct stat& executable) {
  const auto status = readProcFile(processDir, "status", statusLimit);
  const auto tracer = status ? tracerPid(*status) : std::nullopt;
  if (!tracer) {
    return "its status cannot be read";
  }
  if (*tracer != 0) {
    return "it is being traced by pid " + std::to_string(*tracer);
  }
  const auto maps = readProcFile(processDir, "maps", mapsLimit);
  const auto mappings = maps ? codeMappings(*maps) : std::nullopt;
  if (!mappings) {
    return "its memory map cannot be read";
  }
  const UniqueFd root(::openat(processDir, "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    return "its root folder cannot be opened";
  }
  for (const auto& mapping : *mappings) {
    if (mapping.kernelCode()) {
      continue;
    }
    if (mapping.anonymous()) {
      return "it has executable memory that maps no file" +
             (mapping.path.empty() ? std::string() : " (" + mapping.path + ")");
    }
    if (auto why = foreignFile(root.get(), mapping, executable)) {
      return why;
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::agent::linux_backend
