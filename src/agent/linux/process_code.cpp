#include "agent/linux/process_code.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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

// PROCMAP_QUERY of Linux 6.11 and later (linux/fs.h): one mapping of the maps file's
// process at a time, without the whole listing made into text.
struct ProcmapQuery {
  std::uint64_t size;
  std::uint64_t queryFlags;
  std::uint64_t queryAddress;
  std::uint64_t vmaStart;
  std::uint64_t vmaEnd;
  std::uint64_t vmaFlags;
  std::uint64_t vmaPageSize;
  std::uint64_t vmaOffset;
  std::uint64_t inode;
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::uint32_t vmaNameSize;
  std::uint32_t buildIdSize;
  std::uint64_t vmaNameAddress;
  std::uint64_t buildIdAddress;
};
constexpr unsigned long procmapQuery = _IOWR('f', 17, ProcmapQuery);
constexpr std::uint64_t queryExecutable = 0x04;
constexpr std::uint64_t queryCoveringOrNext = 0x10;

// The code mappings of the process whose maps file is open on `maps`, each file once,
// as codeMappings() lists them from the text; absent when the kernel has no such query
// (or the query fails), and `supported` false when it has none.
std::optional<std::vector<CodeMapping>> queriedCodeMappings(int maps, bool& supported) {
  supported = true;
  std::vector<CodeMapping> result;
  std::array<char, 4096> name{};
  std::uint64_t address = 0;
  for (;;) {
    ProcmapQuery query{};
    query.size = sizeof query;
    query.queryFlags = queryExecutable | queryCoveringOrNext;
    query.queryAddress = address;
    query.vmaNameAddress = reinterpret_cast<std::uint64_t>(name.data());  // NOLINT: the ABI
    query.vmaNameSize = name.size();
    if (::ioctl(maps, procmapQuery, &query) != 0) {
      if (errno == ENOENT) {
        return result;
      }
      supported = errno != ENOTTY && errno != EINVAL;
      return std::nullopt;
    }
    CodeMapping mapping;
    mapping.deviceMajor = query.deviceMajor;
    mapping.deviceMinor = query.deviceMinor;
    mapping.inode = static_cast<ino_t>(query.inode);
    if (query.vmaNameSize > 0) {
      mapping.path.assign(name.data(), ::strnlen(name.data(), query.vmaNameSize));
    }
    addCodeMapping(result, std::move(mapping));
    if (query.vmaEnd <= address) {
      return std::nullopt;
    }
    address = query.vmaEnd;
  }
}

// The code mappings of the process whose folder is open on `processDir`: by query
// where the kernel can, from the listing's text otherwise.
std::optional<std::vector<CodeMapping>> codeMappingsOf(int processDir) {
  const UniqueFd maps(::openat(processDir, "maps", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!maps) {
    return std::nullopt;
  }
  bool supported = true;
  if (auto queried = queriedCodeMappings(maps.get(), supported); queried || supported) {
    return queried;
  }
  const auto text = readProcFile(processDir, "maps", mapsLimit);
  return text ? codeMappings(*text) : std::nullopt;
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
  const auto mappings = codeMappingsOf(processDir);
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
