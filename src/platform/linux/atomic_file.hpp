#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform::linux_backend {

// Why a file could not be replaced: one line, naming the path and the system's reason.
struct ReplaceFailure {
  std::string message;
};

// Puts `text` into `folder`/`name` so that a reader sees either the old file or the whole
// new one, never a part: written to a new temporary file in the same folder (created
// exclusively, its name not ending in `name`'s extension), flushed to disk, made 0644
// whatever the umask, then renamed over `name`. On failure nothing of the attempt is
// left in the folder and the old file stays as it was.
std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& folder,
                                          std::string_view name, std::string_view text);

}  // namespace vantorel::platform::linux_backend
