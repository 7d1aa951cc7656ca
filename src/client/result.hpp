#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vantorel::client {

// What kind of failure kept a call from getting a usable reply, for callers that react
// differently to each (a panel indicator shows the user what to do).
enum class FailureKind {
  // Nothing listens on the agent's socket, the socket does not exist, or there is no
  // runtime folder to find it in: the agent is not running (or is switched off).
  agentNotRunning,
  // The agent turned this program away because of its code identity; see `refusal`.
  clientRefused,
  // The connection broke, or the agent closed it without replying.
  connectionLost,
  // The agent did not take the call or did not reply within the time limit.
  timedOut,
  // The reply was not what the protocol promises, or was an error the agent should
  // not give.
  badReply,
};

// Why the agent refused this program, as its ClientRefused error says.
enum class RefusalReason {
  // The program has no signature beside it.
  unsignedCode,
  // Its signature does not verify or was made for a different executable.
  badSignature,
  // Its signature does not come from an authority the agent trusts.
  untrusted,
  // It is signed by a trusted authority, but not as a program this socket serves.
  requirementNotMet,
  // It runs as another user than the agent.
  otherUser,
  // A reason this library does not know (a newer agent).
  unknown,
};

// The wire name of a reason ("unsigned", "badSignature", ...), and back (unknown for
// any other text).
std::string_view refusalReasonName(RefusalReason reason);
RefusalReason refusalReasonFromName(std::string_view name);

// A sentence saying what a refusal means, for a person, e.g. "this program is not
// signed".
std::string_view describeRefusal(RefusalReason reason);

// Why a call did not get a usable reply.
struct ClientError {
  std::string message;
  FailureKind kind = FailureKind::connectionLost;
  // Set when kind is clientRefused.
  std::optional<RefusalReason> refusal;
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
  const ClientError& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, ClientError> state_;
};

}  // namespace vantorel::client
