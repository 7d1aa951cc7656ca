/*
 * Checks when a hot reading leads to a warning and when it stays silent. Most cases are timelines
 * of chip temperatures that run() plays into a fresh HeatWatch, comparing the warnings after each
 * step; the remaining tests cover several readings at once and the default thresholds. Time is
 * passed to observe() as an argument, so minutes of heat are tested without waiting.
 */
#include "menubar/heat_watch.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vantorel::menubar {
namespace {

using namespace std::chrono_literals;
using Clock = HeatWatch::Clock;

// Leaves the other readings unset, so only the chip can warn.
sensors::MacSensors chipAt(std::optional<double> celsius) {
  sensors::MacSensors snapshot;
  snapshot.chipCelsius = celsius;
  return snapshot;
}

struct Step {
  std::chrono::seconds at;
  std::optional<double> chip;
  bool warns;
};

// Feeds chip readings at the given times and checks where a warning comes.
void run(const std::vector<Step>& steps) {
  HeatWatch watch;
  // The zero time point serves as the origin; only the differences between steps matter here.
  const Clock::time_point start{};
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "at " << step.at.count() << " s");
    const auto warnings = watch.observe(chipAt(step.chip), start + step.at);
    if (step.warns) {
      // Must stop run() on failure, since the next line reads the first element. The caller still
      // goes on to its next case.
      ASSERT_EQ(warnings.size(), 1U);
      EXPECT_EQ(warnings[0], (HeatWarning{HotReading::chip, *step.chip}));
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// The limits themselves count: 90.0 starts the wait for a warning, and 85.0 starts the wait for
// re-arming, while 86.0 does not. In the interrupted case, cooling restarts at 70 s and has lasted
// only 29 s at 99 s, so the heat at 100 s still belongs to the old episode.
TEST(HeatWatchTest, WarnsOncePerEpisode) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"hot for 30 s warns, at the value then",
       {{0s, 90.0, false}, {15s, 95.0, false}, {29s, 96.0, false}, {30s, 97.0, true}}},
      {"staying hot warns no more",
       {{0s, 97.0, false}, {30s, 97.0, true}, {60s, 99.0, false}, {600s, 99.0, false}}},
      {"a dip below the threshold starts the wait again",
       {{0s, 95.0, false},
        {25s, 89.9, false},
        {30s, 95.0, false},
        {59s, 95.0, false},
        {60s, 95.0, true}}},
      {"a missing reading starts the wait again",
       {{0s, 95.0, false}, {20s, std::nullopt, false}, {30s, 95.0, false}, {60s, 95.0, true}}},
      {"not a number is no reading",
       {{0s, 95.0, false},
        {20s, std::numeric_limits<double>::quiet_NaN(), false},
        {30s, 95.0, false}}},
      {"below the margin is not cool enough to re-arm",
       {{0s, 95.0, false},
        {30s, 95.0, true},
        {40s, 86.0, false},
        {100s, 86.0, false},
        {110s, 95.0, false},
        {200s, 95.0, false}}},
      {"30 s at 5 °C below re-arms; the next episode warns again",
       {{0s, 95.0, false},
        {30s, 95.0, true},
        {40s, 85.0, false},
        {70s, 85.0, false},
        {75s, 92.0, false},
        {104s, 92.0, false},
        {105s, 92.0, true}}},
      {"cooling interrupted does not re-arm",
       {{0s, 95.0, false},
        {30s, 95.0, true},
        {40s, 85.0, false},
        {60s, 88.0, false},
        {70s, 85.0, false},
        {99s, 85.0, false},
        {100s, 95.0, false},
        {200s, 95.0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.steps);
  }
}

TEST(HeatWatchTest, EachReadingHasItsOwnThresholdAndEpisode) {
  HeatWatch watch({.chipCelsius = 80.0, .ssdCelsius = 60.0, .batteryCelsius = 45.0});
  sensors::MacSensors hot;
  hot.chipCelsius = 81.0;
  hot.ssdCelsius = 59.0;  // below its own threshold
  hot.batteryCelsius = 46.0;
  const Clock::time_point start{};
  EXPECT_TRUE(watch.observe(hot, start).empty());
  // The order matters in this comparison: chip comes before battery.
  EXPECT_EQ(watch.observe(hot, start + 30s),
            (std::vector<HeatWarning>{{HotReading::chip, 81.0}, {HotReading::battery, 46.0}}));
  hot.ssdCelsius = 70.0;
  EXPECT_TRUE(watch.observe(hot, start + 35s).empty());
  // The SSD became hot at 35 s, so its own 30 s end at 65 s. Chip and battery are still hot but
  // have already warned, so they must not appear again.
  EXPECT_EQ(watch.observe(hot, start + 65s), (std::vector<HeatWarning>{{HotReading::ssd, 70.0}}));
}

TEST(HeatWatchTest, DefaultThresholds) {
  const HeatThresholds defaults;
  EXPECT_EQ(defaults.of(HotReading::chip), 90.0);
  EXPECT_EQ(defaults.of(HotReading::ssd), 70.0);
  EXPECT_EQ(defaults.of(HotReading::battery), 50.0);
}

}  // namespace
}  // namespace vantorel::menubar
