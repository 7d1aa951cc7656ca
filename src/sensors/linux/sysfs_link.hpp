#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::sensors::linux_backend {

// `path` with "." and empty components dropped and each ".." taking away the component
// before it, as the kernel walks a link's target through real folders.
std::string normalized(std::string_view path);

// Where the entry `name` of `folder` (a resolved path, open as `folderFd`) leads: the
// target of the link, taken from the folder, or the entry itself when it is no link. Sysfs
// makes class and device links relative, through real folders only ("../../devices/…"),
// so one readlink and a walk over the text resolve them; no component is looked up.
// Absent when the link's text cannot be read.
std::optional<std::string> linkedPath(const std::string& folder, int folderFd, const char* name);

}  // namespace vantorel::sensors::linux_backend
