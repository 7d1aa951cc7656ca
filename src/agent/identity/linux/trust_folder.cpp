#include "agent/identity/linux/trust_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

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

std::vector<TrustFolder> programTrustFolders() {
  std::vector<TrustFolder> folders;
  if (auto bundled = defaultTrustFolder(); !bundled.empty()) {
    // <prefix>/share/vantorel-sensors/trust
    const auto prefix = bundled.parent_path().parent_path().parent_path();
    struct stat info {};
    // A prefix that cannot be looked at is taken for root's: the stricter rule.
    const uid_t owner = ::stat(prefix.c_str(), &info) == 0 ? info.st_uid : 0;
    folders.push_back({std::move(bundled), ownershipForPrefix(owner, ::geteuid())});
  }
  folders.push_back({"/etc/vantorel-sensors/trust", AnchorOwnership{true, 0}});
  return folders;
}

}  // namespace vantorel::agent::identity::linux_backend
