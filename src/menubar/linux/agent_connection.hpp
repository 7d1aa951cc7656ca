#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "client/linux/unix_socket_transport.hpp"
#include "client/sensors_client.hpp"
#include "menubar/read_outcome.hpp"

namespace vantorel::menubar::linux_backend {

// The indicator's one connection to the agent's widgets socket, kept open between reads.
// Used by one thread at a time.
class AgentConnection {
 public:
  // `socketPath` absent: the agent's socket cannot even be named (no $XDG_RUNTIME_DIR).
  AgentConnection(std::optional<std::filesystem::path> socketPath,
                  std::chrono::milliseconds timeout);

  // The widgets socket in $XDG_RUNTIME_DIR, the way the product family's clients find it.
  static AgentConnection forWidgetsService(std::chrono::milliseconds timeout);

  // One ReadSensors, blocking. A kept connection that fails (the agent ends itself after
  // a minute without work) is dropped and the read is tried once more on a fresh one.
  ReadOutcome read();

  // A read on the kept connection that never blocks, for an event loop: sendRead()
  // sends the call; then, each time replyHandle() has input, takeReply() gives the
  // outcome once the whole reply has come, absent while it is on its way. Where the kept
  // connection fails at either step it is dropped (connected() turns false) and
  // sendRead() is false or takeReply() absent: read() then tries a fresh one.
  bool sendRead();
  std::optional<ReadOutcome> takeReply();
  // The kept connection's socket; -1 without one.
  int replyHandle() const;

  // Drops the kept connection (a reply that comes too late must not be taken for the
  // next call's).
  void drop();

  bool connected() const { return client_.has_value(); }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  ReadOutcome readOnFreshConnection();

  std::optional<std::filesystem::path> socketPath_;
  std::chrono::milliseconds timeout_;
  std::optional<client::SensorsClient> client_;
  // The socket under client_, owned by it: set and cleared with it.
  client::linux_backend::UnixSocketTransport* transport_ = nullptr;
};

}  // namespace vantorel::menubar::linux_backend
