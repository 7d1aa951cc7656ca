#pragma once

#include <filesystem>
#include <optional>

namespace vantorel::bundle::linux_backend {

// The running executable's absolute path as the kernel knows it (/proc/self/exe), with
// every symbolic link resolved; absent when /proc is not available.
std::optional<std::filesystem::path> executablePath();

}  // namespace vantorel::bundle::linux_backend
