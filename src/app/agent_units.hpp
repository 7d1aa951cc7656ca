#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::app {

// The systemd user units that stand for the agent's launch-agent property list: the
// socket that systemd listens on for the agent, and the service it starts on demand.
struct AgentUnits {
  std::string socket;
  std::string service;
};

// "com.x.agent.plist" names the units "com.x.agent.socket" and "com.x.agent.service"; a
// name without ".plist" is taken as it is.
AgentUnits agentUnitsForPlist(std::string_view plistName);

// The folders that may hold the agent's unit files for a program installed under
// `bundlePath` (its prefix), in the order they are looked at: where the user's service
// manager reads units of that prefix (<prefix>/lib/systemd/user for /usr and /usr/local,
// <prefix>/share/systemd/user for ~/.local), then the program's own share folder
// (<prefix>/share/vantorel-sensors/systemd), which is where the build tree and other
// prefixes keep them.
std::vector<std::filesystem::path> agentUnitFolders(const std::filesystem::path& bundlePath);

// Whether the service manager reads unit files from `folder` itself: `folder` is one of
// its search folders (`unitPath`, the manager's UnitPath). Compared as written, after
// lexical normalisation; resolving links is the caller's business.
bool isOnUnitSearchPath(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& unitPath);

// The login-item status for a systemd unit-file state (GetUnitFileState): "enabled" and
// "enabled-runtime" are enabled (1); every other state (disabled, linked, static,
// masked, ...) is not registered (0). The service has no approval step, so 2 never occurs.
int loginItemStatusForUnitFileState(std::string_view state);

}  // namespace vantorel::app
