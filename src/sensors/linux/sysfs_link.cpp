#include "sensors/linux/sysfs_link.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vantorel::sensors::linux_backend {

std::string normalized(std::string_view path) {
  // Built in place: each component is appended after a slash, and ".." cuts the result
  // back to its last slash, so no list of components is kept.
  std::string result;
  result.reserve(path.size() + 1);
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      result.resize(std::min(result.rfind('/'), result.size()));
      continue;
    }
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

std::optional<std::string> linkedPath(const std::string& folder, int folderFd, const char* name) {
  std::array<char, 4096> target;  // only the bytes readlinkat wrote are read
  const ssize_t n = ::readlinkat(folderFd, name, target.data(), target.size());
  if (n < 0) {
    if (errno == EINVAL) {
      return normalized(folder + '/' + name);  // a real folder
    }
    return std::nullopt;
  }
  const std::string_view text(target.data(), static_cast<std::size_t>(n));
  if (static_cast<std::size_t>(n) == target.size()) {
    return std::nullopt;  // cut short
  }
  if (text.starts_with('/')) {
    return normalized(text);
  }
  std::string joined;
  joined.reserve(folder.size() + 1 + text.size());
  joined.append(folder).append(1, '/').append(text);
  return normalized(joined);
}

}  // namespace vantorel::sensors::linux_backend
