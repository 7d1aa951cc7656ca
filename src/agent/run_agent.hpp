#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "agent/sensors_agent.hpp"

namespace vantorel::agent {

struct AgentRunOptions {
  // Timing, admission and Activation Lock; the release version is always the bundle's.
  // Without an admission check, only peers of the agent's own user are let in.
  AgentSettings settings;
  // Builds the agent's one sensor reader; by default over the machine's sysfs.
  std::function<std::unique_ptr<sensors::SensorReader>()> makeReader;
  // Where the trust anchors are read from; empty for the program's own folders.
  std::vector<std::filesystem::path> trustFolders;
};

// The agent mode of the program: takes or binds the two service sockets, serves them
// until the agent has been idle long enough and ends the process with status 0. Returns
// only when it cannot start (status 1, with the reason on stderr).
int runAgent();
int runAgent(AgentRunOptions options);

}  // namespace vantorel::agent
