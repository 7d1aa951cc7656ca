#pragma once

#include <string>
#include <string_view>

#include "client/result.hpp"

namespace vantorel::client {

// One connection to the agent that carries NUL-terminated messages.
class MessageTransport {
 public:
  virtual ~MessageTransport() = default;

  // Sends `message` with its terminator and waits for the next message from the agent,
  // returned without its terminator.
  virtual Result<std::string> exchange(std::string_view message) = 0;

  // Waits for the next message from the agent without sending anything: the greeting
  // (or refusal) that opens a connection.
  virtual Result<std::string> receive() = 0;

  // Sends `message` with its terminator and waits for nothing (a oneway call).
  virtual Result<bool> post(std::string_view message) = 0;
};

}  // namespace vantorel::client
