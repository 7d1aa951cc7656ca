#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/user_defaults.hpp"

namespace vantorel::app::linux_backend {

// User defaults kept in a key file, every flag under the group "Defaults":
//
//   [Defaults]
//   sensors.agentOptedOut=true
//
// Each call reads the file afresh, so a change by another instance is seen. Writes replace
// the file atomically (a temporary file in the same folder, synced, then renamed over it),
// so a crash leaves the old or the new file, never half of one. Other lines of the file
// are kept.
class KeyFileDefaults final : public UserDefaults {
 public:
  // Over `file`; its folder is created (mode 0700) on the first write. An empty path
  // stores nothing: every flag reads false and every write fails.
  explicit KeyFileDefaults(std::filesystem::path file);

  bool boolForKey(std::string_view key) override;
  std::optional<std::string> setBool(std::string_view key, bool value) override;
  std::optional<std::string> stringForKey(std::string_view key) override;
  std::optional<std::string> setString(std::string_view key, std::string_view value) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace vantorel::app::linux_backend
