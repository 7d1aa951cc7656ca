#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/answers.hpp"

namespace vantorel::agent {

// Maps one varlink message of a connection to its one reply, through the connection's
// Answers and the built-in org.varlink.service methods.
class RequestHandler {
 public:
  // Receives the reply text (without terminator) exactly once per accepted call, or
  // absent when the call asked for no reply ("oneway"). May be called at once or later
  // from another thread.
  using Send = std::function<void(std::optional<std::string>)>;

  explicit RequestHandler(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}

  // Returns false, and never calls `send`, when the message is not a varlink call; the
  // connection should then be ended. Otherwise every call is answered: unknown
  // interfaces and methods, unexpected parameters and upgrade requests with the
  // standard varlink errors.
  bool handle(std::string_view message, const Send& send);

 private:
  std::shared_ptr<Answers> answers_;
};

}  // namespace vantorel::agent
