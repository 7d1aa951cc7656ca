#include "history/linux/private_store_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bundle/bundle.hpp"

namespace vantorel::history::linux_backend {
namespace {

constexpr mode_t privateFolder = 0700;
constexpr mode_t privateFile = 0600;

StoreError systemError(const std::string& doing, int error) {
  return {.problem = StoreProblem::unavailable, .message = doing + ": " + std::strerror(error)};
}

// Makes `folder` and its missing parents; the ones made here are the user's alone.
std::optional<StoreError> makeFolder(const std::filesystem::path& folder) {
  if (folder.empty() || ::mkdir(folder.c_str(), privateFolder) == 0 || errno == EEXIST) {
    return std::nullopt;
  }
  if (errno != ENOENT) {
    return systemError("cannot make " + folder.string(), errno);
  }
  if (auto failure = makeFolder(folder.parent_path())) {
    return failure;
  }
  if (::mkdir(folder.c_str(), privateFolder) != 0 && errno != EEXIST) {
    return systemError("cannot make " + folder.string(), errno);
  }
  return std::nullopt;
}

// Takes group and other rights away from what we own; leaves alone what we do not.
void makePrivate(int fd, mode_t keep) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() &&
      (status.st_mode & 07777 & ~keep) != 0) {
    ::fchmod(fd, status.st_mode & keep);
  }
}

}  // namespace

std::optional<StoreError> PrivateStoreFiles::prepare(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  if (auto failure = makeFolder(folder)) {
    return failure;
  }
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    makePrivate(fd, privateFolder);
    ::close(fd);
  }
  // Made here, before SQLite opens it, so that it is private from the start: SQLite gives
  // its WAL and shared-memory files the database file's mode.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, privateFile);
  if (fd < 0) {
    return systemError("cannot write " + file.string(), errno);
  }
  makePrivate(fd, privateFile);
  ::close(fd);
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PrivateStoreFiles::identity(
    const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return std::pair<std::uint64_t, std::uint64_t>{status.st_dev, status.st_ino};
}

std::variant<std::filesystem::path, StoreError> PrivateStoreFiles::moveAside(
    const std::filesystem::path& file, Clock::time_point now) {
  const std::filesystem::path aside = asideName(file, now);
  if (::rename(file.c_str(), aside.c_str()) != 0) {
    return systemError("cannot move " + file.string() + " aside", errno);
  }
  // The log belongs to the old file and would be replayed into a new one: it goes with it.
  // The shared-memory index is rebuilt from the log, so it is only removed.
  const std::string wal = file.string() + "-wal";
  if (::rename(wal.c_str(), (aside.string() + "-wal").c_str()) != 0 && errno != ENOENT) {
    ::unlink(wal.c_str());
  }
  ::unlink((file.string() + "-shm").c_str());
  return aside;
}

std::optional<std::filesystem::path> defaultHistoryFile() {
  const char* stateHome = std::getenv("XDG_STATE_HOME");
  return historyFileIn(stateHome == nullptr ? "" : stateHome, bundle::homeDirectory());
}

}  // namespace vantorel::history::linux_backend
