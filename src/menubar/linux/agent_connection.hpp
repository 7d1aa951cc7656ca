#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "client/sensors_client.hpp"
#include "menubar/read_outcome.hpp"

namespace vantorel::menubar::linux_backend {

// The indicator's one connection to the agent's widgets socket, kept open between reads.
// Blocking; used by one thread at a time.
class AgentConnection {
 public:
  // `socketPath` absent: the agent's socket cannot even be named (no $XDG_RUNTIME_DIR).
  AgentConnection(std::optional<std::filesystem::path> socketPath,
                  std::chrono::milliseconds timeout);

  // The widgets socket in $XDG_RUNTIME_DIR, the way the product family's clients find it.
  static AgentConnection forWidgetsService(std::chrono::milliseconds timeout);

  // One ReadSensors. A kept connection that fails (the agent ends itself after a minute
  // without work) is dropped and the read is tried once more on a fresh one.
  ReadOutcome read();

  bool connected() const { return client_.has_value(); }

 private:
  ReadOutcome readOnFreshConnection();

  std::optional<std::filesystem::path> socketPath_;
  std::chrono::milliseconds timeout_;
  std::optional<client::SensorsClient> client_;
};

}  // namespace vantorel::menubar::linux_backend
