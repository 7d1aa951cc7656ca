#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantorel::client {

// Why a call did not get a usable reply: the agent could not be reached, the
// connection broke, or the reply was not what the protocol promises.
struct ClientError {
  std::string message;
};

// A reply value or the reason there is none. The reply value itself may be a
// std::optional: an absent reply from the agent is a successful call.
template <typename T>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(ClientError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Only when !ok().
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, ClientError> state_;
};

}  // namespace vantorel::client
