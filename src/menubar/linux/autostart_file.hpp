#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::menubar::linux_backend {

// The indicator's entry in the user's XDG autostart folder, which the session starts at
// login.
class AutostartFile {
 public:
  // The entry in $XDG_CONFIG_HOME/autostart (or ~/.config/autostart), starting `program`;
  // without a known home folder every change fails.
  AutostartFile(std::filesystem::path program, std::string name);

  // At `entryPath` (tests).
  AutostartFile(std::optional<std::filesystem::path> entryPath, std::filesystem::path program,
                std::string name);

  // Whether the entry is there and switched on.
  bool enabled() const;

  // Writes the entry (replacing it whole, so an entry switched off elsewhere comes back
  // on) or removes it. Absent on success, otherwise why not.
  std::optional<std::string> setEnabled(bool enabled) const;

  const std::optional<std::filesystem::path>& entryPath() const { return entryPath_; }

 private:
  std::optional<std::filesystem::path> entryPath_;
  std::filesystem::path program_;
  std::string name_;
};

}  // namespace vantorel::menubar::linux_backend
