#pragma once

#include <filesystem>

namespace vantorel::agent::identity::linux_backend {

// The installed trust anchors: `<prefix>/share/vantorel-sensors/trust`, where <prefix>
// is the folder above the one holding the running executable (`/proc/self/exe`). The
// build tree has the same layout. Empty when the executable's path cannot be read.
std::filesystem::path defaultTrustFolder();

}  // namespace vantorel::agent::identity::linux_backend
