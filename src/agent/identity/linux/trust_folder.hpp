#pragma once

#include <filesystem>
#include <vector>

namespace vantorel::agent::identity::linux_backend {

// The installed trust anchors: `<prefix>/share/vantorel-sensors/trust`, where <prefix>
// is the folder above the one holding the running executable (`/proc/self/exe`). The
// build tree has the same layout. Empty when the executable's path cannot be read.
std::filesystem::path defaultTrustFolder();

// The folders the program reads anchors from: its bundle's own folder (above) and,
// for anchors an administrator adds, /etc/vantorel-sensors/trust.
std::vector<std::filesystem::path> programTrustFolders();

}  // namespace vantorel::agent::identity::linux_backend
