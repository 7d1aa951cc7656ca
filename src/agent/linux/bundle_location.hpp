#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::agent::linux_backend {

// The program's resource folder, <prefix>/share/vantorel-sensors, where <prefix> is the
// folder above the one holding the running executable (/proc/self/exe). The build tree
// has the same shape, so this holds there too. Absent when the executable's path
// cannot be read.
std::optional<std::filesystem::path> bundleShareDir();

// "CFBundleShortVersionString" from the bundle's Info.plist; absent when the file is
// missing or unreadable or the value is not text.
std::optional<std::string> bundleShortVersion();

}  // namespace vantorel::agent::linux_backend
