/*
 * Runs the functions that pick, filter and round readings over tables of cases, without any device
 * or reader. Each function is given plain values and its result is compared directly, with the
 * cases gathered around the edges of the accepted ranges. Readings out of range are left out
 * rather than clamped, and a selection with nothing left gives nullopt or an empty list.
 */
#include "sensors/sensor_selection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace vantorel::sensors {
namespace {

// NaN is unequal even to itself, so here it serves as input and not as an expected value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(MaxAndMean, KeepsOnlyFiniteValuesFromOneTo130) {
  struct Case {
    const char* label;
    std::vector<double> values;
    std::optional<double> maximum;
    std::optional<double> mean;
  };
  // Both bounds count, so 1 and 130 give a mean of 65.5. The last case shows that nothing is
  // rounded before averaging: 40.04 and 40.05 give 40.045.
  const Case cases[] = {
      {"empty", {}, std::nullopt, std::nullopt},
      {"0.5 and 131 dropped", {0.5, 40, 50, 131}, 50, 45},
      {"bounds are inclusive", {1, 130}, 130, 65.5},
      {"just outside", {0.999, 130.001}, std::nullopt, std::nullopt},
      {"non-finite dropped", {nan, inf, -inf, 42}, 42, 42},
      {"mean of unrounded values", {40.04, 40.05}, 40.05, 40.045},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = maxAndMean(c.values);
    // In each case maximum and mean are both set or both absent, so checking one is enough before
    // both are dereferenced.
    ASSERT_EQ(result.has_value(), c.maximum.has_value());
    if (result) {
      EXPECT_DOUBLE_EQ(result->maximum, *c.maximum);
      EXPECT_DOUBLE_EQ(result->mean, *c.mean);
    }
  }
}

TEST(HottestMatching, MatchesLowercasedNamesWithinMinus20To130) {
  struct Case {
    const char* label;
    std::vector<HIDTemperature> samples;
    const char* fragment;
    std::optional<double> expected;
  };
  // The fragments are in lower case already; it is the sample's name whose capitals are ignored.
  // The range differs from that of maxAndMean: it reaches down to -20, so a cold battery or disk
  // still counts.
  const Case cases[] = {
      {"no samples", {}, "tdie", std::nullopt},
      {"capitals in the name match", {{"PMU TDIE1", 55}}, "tdie", 55},
      {"exactly 130 qualifies", {{"tdie a", 130}, {"tdie b", 130.01}}, "tdie", 130},
      {"exactly -20 qualifies", {{"NAND x", -20}, {"NAND y", -20.01}}, "nand", -20},
      {"hottest of several", {{"tdie a", 40}, {"tdie b", 60}, {"tdie c", 50}}, "tdie", 60},
      {"NaN and infinity skipped", {{"tdie a", nan}, {"tdie b", inf}}, "tdie", std::nullopt},
      {"other names ignored", {{"NAND CH0", 90}, {"tdie", 30}}, "tdie", 30},
      {"fragment anywhere", {{"xxgas gauge batteryxx", 31}}, "gas gauge battery", 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(hottestMatching(c.samples, c.fragment), c.expected);
  }
}

TEST(BatteryReading, PrefersSamplesThenAPlausibleFallback) {
  struct Case {
    const char* label;
    std::vector<HIDTemperature> samples;
    std::optional<double> fallback;
    std::optional<double> expected;
  };
  // The result is not rounded here: 31.26 stays as it is, while a snapshot shows 31.3.
  const Case cases[] = {
      {"samples in any capitals, hottest wins",
       {{"Gas Gauge Battery", 31.26}, {"GAS GAUGE BATTERY", 29.0}},
       20,
       31.26},
      {"no sample, fallback used", {}, 35.04, 35.04},
      {"fallback above range", {}, 140, std::nullopt},
      {"fallback below range", {}, -25, std::nullopt},
      {"fallback NaN", {}, nan, std::nullopt},
      {"implausible sample falls back", {{"gas gauge battery", 150}}, 30, 30},
      {"nothing at all", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(batteryReading(c.samples, c.fallback), c.expected);
  }
}

TEST(WholeRPMs, FiltersAndRoundsHalvesAwayFromZero) {
  EXPECT_EQ(wholeRPMs({1200.4, -5, 25000, nan, 0, 1999.5}),
            (std::vector<std::int64_t>{1200, 0, 2000}));
  // -0.0 is not below zero, so it stays and becomes 0. 20000 is still accepted, 20000.01 is not,
  // and 0.5 rounds up to 1.
  EXPECT_EQ(wholeRPMs({-0.0, 20000, 20000.01, 0.5, inf}), (std::vector<std::int64_t>{0, 20000, 1}));
  EXPECT_TRUE(wholeRPMs({}).empty());
}

TEST(RoundedToTenth, HalvesAwayFromZero) {
  struct Case {
    double input;
    double expected;
  };
  // Counted in tenths, 45.25 is 452.5, a half that goes to 453 and gives 45.3. By the same rule
  // -0.05 goes down to -0.1, not up to zero.
  const Case cases[] = {
      {45.25, 45.3}, {41.26, 41.3}, {-0.05, -0.1}, {0.04999, 0.0}, {35.04, 35.0}, {130, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = roundedToTenth(c.input);
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(*result, c.expected);
  }
  EXPECT_FALSE(roundedToTenth(std::nullopt).has_value());
}

}  // namespace
}  // namespace vantorel::sensors
