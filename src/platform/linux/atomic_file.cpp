#include "platform/linux/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorel::platform::linux_backend {
namespace {

ReplaceFailure failure(const std::string& what, const std::filesystem::path& path, int error) {
  return ReplaceFailure{what + " " + path.string() + ": " + std::strerror(error)};
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& folder,
                                          std::string_view name, std::string_view text) {
  // Said apart from a failed write, so that a wrong folder reads as what it is.
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0) {
    return failure("cannot use the folder", folder, errno);
  }
  if (!S_ISDIR(folderStatus.st_mode)) {
    return failure("cannot use the folder", folder, ENOTDIR);
  }

  const std::filesystem::path target = folder / name;
  // A leading dot and a random suffix: a collector that reads "*.prom" never sees it.
  std::string temporary = (folder / ("." + std::string(name) + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return failure("cannot create a file in", folder, errno);
  }
  const auto abandon = [&](const std::string& what, int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(what, target, error);
  };
  if (!writeAll(fd, text)) {
    return abandon("cannot write", errno);
  }
  if (::fsync(fd) != 0) {
    return abandon("cannot write", errno);
  }
  // mkostemp makes the file 0600; the collector reads it as another user.
  if (::fchmod(fd, 0644) != 0) {
    return abandon("cannot set the mode of", errno);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot write", target, error);
  }
  // The folder itself is not flushed: after a crash that loses the rename, the previous
  // file is still whole, and the next run replaces it.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot replace", target, error);
  }
  return std::nullopt;
}

}  // namespace vantorel::platform::linux_backend
