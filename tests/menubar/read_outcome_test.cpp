/*
 * Checks the two ways a read becomes something to show: a refusal reason turns into a problem, and
 * a snapshot turns into either an outcome holding it or the noReadings problem. Both are direct
 * calls on values built here, so no agent has to run.
 */
#include "menubar/read_outcome.hpp"

#include <gtest/gtest.h>

namespace vantorel::menubar {
namespace {

TEST(ReadOutcomeTest, RefusalReasonsNameTheProblem) {
  using client::RefusalReason;
  const struct {
    RefusalReason reason;
    ReadProblem problem;
  } cases[] = {
      {RefusalReason::unsignedCode, ReadProblem::unsignedCopy},
      {RefusalReason::badSignature, ReadProblem::badSignature},
      {RefusalReason::untrusted, ReadProblem::untrusted},
      {RefusalReason::requirementNotMet, ReadProblem::requirementNotMet},
      {RefusalReason::otherUser, ReadProblem::otherUser},
      {RefusalReason::unknown, ReadProblem::untrusted},  // a newer agent's reason
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reason));
    EXPECT_EQ(problemForRefusal(c.reason), c.problem);
  }
}

TEST(ReadOutcomeTest, OnlyASnapshotWithAReadingIsShown) {
  EXPECT_EQ(outcomeOfSnapshot(std::nullopt), ReadOutcome(ReadProblem::noReadings));

  sensors::MacSensors meanOnly;  // the CPU mean alone is nothing to show
  meanOnly.cpuAverageCelsius = 40.0;
  EXPECT_EQ(outcomeOfSnapshot(meanOnly), ReadOutcome(ReadProblem::noReadings));

  sensors::MacSensors stoppedFan;  // a fan standing still is still a reading
  // The list holds one fan at 0, so a check for values above zero would drop this snapshot.
  stoppedFan.fanRPM = {0};
  EXPECT_EQ(outcomeOfSnapshot(stoppedFan), ReadOutcome(stoppedFan));

  sensors::MacSensors chip;
  chip.chipCelsius = 61.3;
  // The expected outcome is built from the same snapshot, so 61.3 must come through unchanged.
  EXPECT_EQ(outcomeOfSnapshot(chip), ReadOutcome(chip));
}

}  // namespace
}  // namespace vantorel::menubar
