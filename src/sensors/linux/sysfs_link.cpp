#include "sensors/linux/sysfs_link.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace vantorel::sensors::linux_backend {

std::string normalized(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const auto part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

std::optional<std::string> linkedPath(const std::string& folder, int folderFd, const char* name) {
  std::array<char, 4096> target{};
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
  return normalized(folder + '/' + std::string(text));
}

}  // namespace vantorel::sensors::linux_backend
