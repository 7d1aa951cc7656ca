#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "agent/identity/anchor_ownership.hpp"

namespace vantorel::agent::identity::linux_backend {

// The installed trust anchors: `<prefix>/share/vantorel-sensors/trust`, where <prefix>
// is the folder above the one holding the running executable (`/proc/self/exe`). The
// build tree has the same layout. Empty when the executable's path cannot be read.
std::filesystem::path defaultTrustFolder();

// A folder of anchors and who may own what is in it; no rule for folders a test
// names itself.
struct TrustFolder {
  std::filesystem::path path;
  std::optional<AnchorOwnership> ownership;
};

// The folders the program reads anchors from: its bundle's own folder (above), owned
// as its prefix is (root only where root owns the prefix, otherwise root or the user
// running the program), and, for anchors an administrator adds,
// /etc/vantorel-sensors/trust, root's only.
std::vector<TrustFolder> programTrustFolders();

}  // namespace vantorel::agent::identity::linux_backend
