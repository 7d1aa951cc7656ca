#pragma once

#include <optional>
#include <string>

namespace vantorel::app {

// Registration state of the login-item agent, with the raw values the platform's
// login-item service uses. Other raw values may arrive and are kept as they are.
enum class LoginItemStatus : int {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3,
};

// The platform service that starts the agent for the user at login and on demand.
// status() is asked on every polling pass; an implementation may answer from what it
// last learned as long as it learns of every change (the service's own signals).
class LoginItemService {
 public:
  virtual ~LoginItemService() = default;

  // The agent's current status. Never fails: a service that cannot be reached reports
  // notFound.
  virtual LoginItemStatus status() = 0;

  // Registers the agent so that it runs now and at every login. Absent on success;
  // otherwise the service's own description of the failure, ready to show to the user.
  virtual std::optional<std::string> registerAgent() = 0;

  // Stops the agent and removes the registration. Absent on success, else the failure text.
  virtual std::optional<std::string> unregisterAgent() = 0;
};

}  // namespace vantorel::app
