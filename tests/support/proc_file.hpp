#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

namespace vantorel::testing {

// The whole of a /proc file, or nothing when the process is gone. A process that is
// reaped between open and read makes read(2) fail with ESRCH, which std::ifstream turns
// into an exception; a test that waits for a process to end must see that as "gone".
inline std::optional<std::string> readProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

// Whether process `pid` is gone, or only a zombie waiting for its parent to reap it.
inline bool processGoneOrZombie(pid_t pid) {
  const auto text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) {
    return true;
  }
  const auto end = text->rfind(')');
  return end == std::string::npos || text->substr(end + 2, 1) == "Z";
}

}  // namespace vantorel::testing
