#include "app/user_defaults.hpp"

#include <cstdlib>

#include "app/bundle.hpp"

namespace vantorel::app {

std::filesystem::path configDirectory() {
  // Relative values are invalid by the XDG base-directory rules and are ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "vantorel-sensors";
  }
  return std::filesystem::path(homeDirectory()) / ".config" / "vantorel-sensors";
}

std::filesystem::path defaultsFilePath() {
  return configDirectory() / "defaults.ini";
}

}  // namespace vantorel::app
