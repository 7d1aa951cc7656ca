/*
 * Finds the program's resource folder from the running executable's own path and reads the version
 * text from the Info.plist there. Each call looks at the file system afresh, and failures come
 * back as an absent value.
 */
#include "agent/linux/bundle_location.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "agent/bundle_info.hpp"

namespace vantorel::agent::linux_backend {
namespace {

// Info.plist is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t maxInfoPlistBytes = std::uintmax_t{1024} * 1024;

}  // namespace

std::optional<std::filesystem::path> bundleShareDir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) {
    return std::nullopt;
  }
  // Drops the file name, then its folder: /opt/x/bin/agent gives /opt/x/share/vantorel-sensors.
  return exe.parent_path().parent_path() / "share" / "vantorel-sensors";
}

std::optional<std::string> bundleShortVersion() {
  const auto share = bundleShareDir();
  if (!share) {
    return std::nullopt;
  }
  const auto path = *share / "Info.plist";
  std::error_code error;
  // Checked before reading, so that an oversized file is never loaded into memory; exactly 1 MiB
  // still passes.
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > maxInfoPlistBytes) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  const std::string contents{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
  return shortVersionString(contents);
}

}  // namespace vantorel::agent::linux_backend
