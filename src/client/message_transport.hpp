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
};

}  // namespace vantorel::client
