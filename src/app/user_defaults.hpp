#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::app {

// The user's persistent preferences: a handful of flags and short texts that survive
// restarts.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The flag under `key`; false when it was never set or cannot be read.
  virtual bool boolForKey(std::string_view key) = 0;

  // Stores `value` under `key`. Absent on success, otherwise why it could not be saved;
  // on failure the previously stored value is left as it was.
  virtual std::optional<std::string> setBool(std::string_view key, bool value) = 0;

  // The text under `key`; absent when it was never set or cannot be read.
  virtual std::optional<std::string> stringForKey(std::string_view key) = 0;

  // Stores `value` (one line) under `key`; absent on success, as setBool.
  virtual std::optional<std::string> setString(std::string_view key, std::string_view value) = 0;
};

// Where the program keeps its settings: $XDG_CONFIG_HOME/vantorel-sensors (when set and
// absolute), else <home>/.config/vantorel-sensors; empty when no home folder is known.
std::filesystem::path configDirectory();

// The defaults file inside configDirectory(); empty when that is.
std::filesystem::path defaultsFilePath();

}  // namespace vantorel::app
