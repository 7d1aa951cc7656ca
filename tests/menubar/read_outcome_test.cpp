#include "menubar/read_outcome.hpp"

#include <gtest/gtest.h>

namespace vantorel::menubar {
namespace {

TEST(ReadOutcomeTest, RefusalReasonsNameTheProblem) {
  const struct {
    const char* reason;
    std::optional<ReadProblem> problem;
  } cases[] = {
      {"unsigned", ReadProblem::unsignedCopy},
      {"badSignature", ReadProblem::badSignature},
      {"untrusted", ReadProblem::untrusted},
      {"requirementNotMet", ReadProblem::requirementNotMet},
      {"otherUser", ReadProblem::otherUser},
      {"Unsigned", std::nullopt},  // words are compared exactly
      {"", std::nullopt},
      {"somethingNew", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(problemForRefusalReason(c.reason), c.problem);
  }
}

TEST(ReadOutcomeTest, OnlyASnapshotWithAReadingIsShown) {
  EXPECT_EQ(outcomeOfSnapshot(std::nullopt), ReadOutcome(ReadProblem::noReadings));

  sensors::MacSensors meanOnly;  // the CPU mean alone is nothing to show
  meanOnly.cpuAverageCelsius = 40.0;
  EXPECT_EQ(outcomeOfSnapshot(meanOnly), ReadOutcome(ReadProblem::noReadings));

  sensors::MacSensors stoppedFan;  // a fan standing still is still a reading
  stoppedFan.fanRPM = {0};
  EXPECT_EQ(outcomeOfSnapshot(stoppedFan), ReadOutcome(stoppedFan));

  sensors::MacSensors chip;
  chip.chipCelsius = 61.3;
  EXPECT_EQ(outcomeOfSnapshot(chip), ReadOutcome(chip));
}

}  // namespace
}  // namespace vantorel::menubar
