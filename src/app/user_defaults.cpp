#include "app/user_defaults.hpp"

#include <cstdlib>

#include "bundle/bundle.hpp"

namespace vantorel::app {

std::filesystem::path configDirectory() {
  // Relative values are invalid by the XDG base-directory rules and are ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "vantorel-sensors";
  }
  const std::string home = bundle::homeDirectory();
  // Without a home a relative path would put settings wherever the program was started.
  if (home.empty()) {
    return {};
  }
  return std::filesystem::path(home) / ".config" / "vantorel-sensors";
}

std::filesystem::path defaultsFilePath() {
  const std::filesystem::path folder = configDirectory();
  return folder.empty() ? folder : folder / "defaults.ini";
}

}  // namespace vantorel::app
