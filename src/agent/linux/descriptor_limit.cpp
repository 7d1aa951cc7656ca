/*
 * Raises the process's descriptor limit and counts the descriptors in use, so that a caller can
 * compare the two.
 */
#include "agent/linux/descriptor_limit.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace vantorel::agent::linux_backend {
namespace {

std::size_t asSize(rlim_t value) {
  // Clamps to the largest int, as descriptors are ints; an unlimited value becomes 2147483647.
  if (value == RLIM_INFINITY || value > std::numeric_limits<int>::max()) {
    return static_cast<std::size_t>(std::numeric_limits<int>::max());
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

// `problem` is written only on failure and never cleared, so pass it in empty.
std::size_t raiseDescriptorLimit(std::string& problem) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    problem = std::string("cannot read the descriptor limit: ") + std::strerror(errno);
    return 1024;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    // Changes a copy, so that `limit` still holds the limit in force if the call fails.
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      return asSize(raised.rlim_cur);
    }
    problem = std::string("cannot raise the descriptor limit: ") + std::strerror(errno);
  }
  return asSize(limit.rlim_cur);
}

std::size_t countOpenDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) {
    // Unknown: as good as full, so that the agent waits rather than fails.
    return std::numeric_limits<std::size_t>::max();
  }
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    // Skips "." and "..", which are not descriptors. Twelve other entries give a result of 11,
    // once the folder's own is taken off.
    if (entry->d_name[0] != '.') {
      ++count;
    }
  }
  ::closedir(folder);
  // The folder's own descriptor was listed too.
  return count > 0 ? count - 1 : 0;
}

}  // namespace vantorel::agent::linux_backend
