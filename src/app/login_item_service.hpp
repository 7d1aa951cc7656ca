#pragma once

#include <functional>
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
//
// Every request is answered asynchronously: the answer runs on the main thread (the
// thread that made the request), always after the request has returned, never inside
// it. Requests are answered in the order they were made, each one only once those before
// it are finished, so a status asked for after a registration tells its outcome. An
// answer still owed when the service is destroyed is never given.
//
// status() is asked on every polling pass; an implementation may answer from what it
// last learned as long as it learns of every change (the service's own signals).
class LoginItemService {
 public:
  using StatusAnswer = std::function<void(LoginItemStatus)>;
  // Absent on success; otherwise the service's own description of the failure, ready to
  // show to the user.
  using ChangeAnswer = std::function<void(std::optional<std::string>)>;

  virtual ~LoginItemService() = default;

  // The agent's current status. Never fails: a service that cannot be reached reports
  // notFound.
  virtual void status(StatusAnswer answer) = 0;

  // Registers the agent so that it runs now and at every login.
  virtual void registerAgent(ChangeAnswer answer) = 0;

  // Stops the agent and removes the registration.
  virtual void unregisterAgent(ChangeAnswer answer) = 0;
};

}  // namespace vantorel::app
