#include "menubar/read_outcome.hpp"

#include <array>
#include <utility>

namespace vantorel::menubar {

std::optional<ReadProblem> problemForRefusalReason(std::string_view reason) {
  static constexpr std::array<std::pair<std::string_view, ReadProblem>, 5> reasons{{
      {"unsigned", ReadProblem::unsignedCopy},
      {"badSignature", ReadProblem::badSignature},
      {"untrusted", ReadProblem::untrusted},
      {"requirementNotMet", ReadProblem::requirementNotMet},
      {"otherUser", ReadProblem::otherUser},
  }};
  for (const auto& [word, problem] : reasons) {
    if (word == reason) {
      return problem;
    }
  }
  return std::nullopt;
}

ReadOutcome outcomeOfSnapshot(const std::optional<sensors::MacSensors>& snapshot) {
  if (!snapshot || !sensors::hasAnyReading(*snapshot)) {
    return ReadProblem::noReadings;
  }
  return *snapshot;
}

}  // namespace vantorel::menubar
