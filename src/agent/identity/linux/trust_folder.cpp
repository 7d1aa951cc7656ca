#include "agent/identity/linux/trust_folder.hpp"

#include <system_error>

namespace vantorel::agent::identity::linux_backend {

std::filesystem::path defaultTrustFolder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) {
    return {};
  }
  return executable.parent_path().parent_path() / "share" / "vantorel-sensors" / "trust";
}

std::vector<std::filesystem::path> programTrustFolders() {
  std::vector<std::filesystem::path> folders;
  if (auto bundled = defaultTrustFolder(); !bundled.empty()) {
    folders.push_back(std::move(bundled));
  }
  folders.emplace_back("/etc/vantorel-sensors/trust");
  return folders;
}

}  // namespace vantorel::agent::identity::linux_backend
