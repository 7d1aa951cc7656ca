#pragma once

#include <string>
#include <string_view>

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

// The login-item status for a systemd unit-file state (GetUnitFileState): "enabled" and
// "enabled-runtime" are enabled (1); every other state (disabled, linked, static,
// masked, ...) is not registered (0). The service has no approval step, so 2 never occurs.
int loginItemStatusForUnitFileState(std::string_view state);

}  // namespace vantorel::app
