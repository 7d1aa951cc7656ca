/*
 * Turns a property list name, an install prefix and a unit-file state into systemd terms by string
 * and path work alone, without touching the disk.
 */
#include "app/agent_units.hpp"

#include <algorithm>

namespace vantorel::app {

AgentUnits agentUnitsForPlist(std::string_view plistName) {
  constexpr std::string_view suffix = ".plist";
  std::string_view base = plistName;
  // The strict comparison keeps a bare ".plist" whole, giving ".plist.socket", and stops the
  // subtraction below from wrapping for shorter names.
  if (base.size() > suffix.size() && base.substr(base.size() - suffix.size()) == suffix) {
    base.remove_suffix(suffix.size());
  }
  return {std::string(base) + ".socket", std::string(base) + ".service"};
}

std::vector<std::filesystem::path> agentUnitFolders(const std::filesystem::path& bundlePath) {
  return {bundlePath / "lib" / "systemd" / "user", bundlePath / "share" / "systemd" / "user",
          bundlePath / "share" / "vantorel-sensors" / "systemd"};
}

namespace {

// "/a/b/", "/a/./b" and "/a/b" are one folder.
std::filesystem::path normalFolder(const std::filesystem::path& folder) {
  std::filesystem::path normal = folder.lexically_normal();
  // A trailing slash survives normalisation as an empty file name, so "/a/b/" is cut to "/a/b",
  // while "/" has no relative part and stays.
  if (!normal.has_filename() && normal.has_relative_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

}  // namespace

bool isOnUnitSearchPath(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& unitPath) {
  const std::filesystem::path wanted = normalFolder(folder);
  return std::ranges::any_of(unitPath, [&](const std::filesystem::path& searched) {
    // Empty search entries never match, even when the wanted folder is empty too.
    return !searched.empty() && normalFolder(searched) == wanted;
  });
}

int loginItemStatusForUnitFileState(std::string_view state) {
  return state == "enabled" || state == "enabled-runtime" ? 1 : 0;
}

}  // namespace vantorel::app
