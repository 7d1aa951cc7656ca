#pragma once

#include <optional>
#include <variant>

#include "client/result.hpp"
#include "sensors/mac_sensors.hpp"

namespace vantorel::menubar {

// Why a reading could not be had, in the terms the user can do something about.
enum class ReadProblem {
  agentOff,           // no agent socket: the agent is not switched on
  agentNotAnswering,  // a socket, but no agent behind it, or a reply that makes no sense
  unsignedCopy,       // the agent refused this executable: it has no signature
  badSignature,       // its signature does not match the file or does not verify
  untrusted,          // its signer does not chain to an anchor the agent trusts
  requirementNotMet,  // signed, but not as a program the agent's socket admits
  otherUser,          // the agent runs as another user
  noReadings,         // the agent answered, but this machine gave it nothing to read
};

// The result of one poll: a snapshot worth showing, or why there is none.
using ReadOutcome = std::variant<sensors::MacSensors, ReadProblem>;

// The problem the agent named when it refused this program. A reason this build does not
// know (a newer agent's) is told as the general one: the agent does not trust this copy.
ReadProblem problemForRefusal(client::RefusalReason reason);

// The outcome of a ReadSensors reply: a snapshot with any reading is shown; an absent
// snapshot, or one holding nothing, means the machine has no readings.
ReadOutcome outcomeOfSnapshot(const std::optional<sensors::MacSensors>& snapshot);

}  // namespace vantorel::menubar
