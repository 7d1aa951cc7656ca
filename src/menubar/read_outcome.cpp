/*
 * Maps what the agent sent back, a refusal or a snapshot, to the values of ReadProblem and
 * ReadOutcome.
 */
#include "menubar/read_outcome.hpp"

namespace vantorel::menubar {

ReadProblem problemForRefusal(client::RefusalReason reason) {
  switch (reason) {
    case client::RefusalReason::unsignedCode:
      return ReadProblem::unsignedCopy;
    case client::RefusalReason::badSignature:
      return ReadProblem::badSignature;
    case client::RefusalReason::untrusted:
      return ReadProblem::untrusted;
    case client::RefusalReason::requirementNotMet:
      return ReadProblem::requirementNotMet;
    case client::RefusalReason::otherUser:
      return ReadProblem::otherUser;
    // Leaves the switch for the general answer below, which also catches values outside the
    // enumerators.
    case client::RefusalReason::unknown:
      break;
  }
  return ReadProblem::untrusted;
}

ReadOutcome outcomeOfSnapshot(const std::optional<sensors::MacSensors>& snapshot) {
  // The empty check must come first, since the second test dereferences the snapshot.
  if (!snapshot || !sensors::hasAnyReading(*snapshot)) {
    return ReadProblem::noReadings;
  }
  return *snapshot;
}

}  // namespace vantorel::menubar
