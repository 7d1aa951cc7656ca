/*
 * Filters raw readings by plausible range and reduces them to the figures a snapshot shows. The
 * functions keep no state, and range checks go through within, so bad readings are skipped rather
 * than clamped. An absent result means that nothing qualified, and roundedToTenth passes that
 * absence on.
 */
#include "sensors/sensor_selection.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace vantorel::sensors {
namespace {

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

// ASCII only, on purpose: std::tolower follows the process locale, which the window
// sets from the user's, and the fragments looked for are plain ASCII.
std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

}  // namespace

std::optional<MaxAndMean> maxAndMean(const std::vector<double>& celsius) {
  std::size_t count = 0;
  double sum = 0;
  double maximum = 0;
  for (const double value : celsius) {
    if (!within(value, 1, 130)) {
      continue;
    }
    // The first accepted value replaces the initial zero. For 50, 200 and 70 the 200 is skipped,
    // giving a maximum of 70 and a mean of 60.
    maximum = count == 0 ? value : std::max(maximum, value);
    sum += value;
    ++count;
  }
  if (count == 0) {
    return std::nullopt;
  }
  return MaxAndMean{.maximum = maximum, .mean = sum / static_cast<double>(count)};
}

std::optional<double> hottestMatching(const std::vector<HIDTemperature>& samples,
                                      std::string_view fragment) {
  std::optional<double> hottest;
  for (const auto& sample : samples) {
    if (!within(sample.celsius, -20, 130) ||
        lowercase(sample.name).find(fragment) == std::string::npos) {
      continue;
    }
    // Seeded from the first match rather than from zero, so a lone reading of -5 stays -5.
    hottest = hottest ? std::max(*hottest, sample.celsius) : sample.celsius;
  }
  return hottest;
}

std::optional<double> batteryReading(const std::vector<HIDTemperature>& samples,
                                     std::optional<double> fallback) {
  if (const auto battery = hottestMatching(samples, "gas gauge battery")) {
    return battery;
  }
  // Reached when no battery sample matched or all were out of range; the fallback must pass the
  // same limits.
  if (fallback && within(*fallback, -20, 130)) {
    return fallback;
  }
  return std::nullopt;
}

std::vector<std::int64_t> wholeRPMs(const std::vector<double>& rpm) {
  std::vector<std::int64_t> whole;
  whole.reserve(rpm.size());
  for (const double value : rpm) {
    if (within(value, 0, 20000)) {
      // The range check above keeps NaN and huge values away from this cast, whose result would
      // otherwise be undefined.
      whole.push_back(static_cast<std::int64_t>(std::round(value)));
    }
  }
  return whole;
}

std::optional<double> roundedToTenth(std::optional<double> x) {
  if (!x) {
    return std::nullopt;
  }
  // For example, 45.25 becomes 452.5, rounds to 453 and gives 45.3.
  return std::round(*x * 10) / 10;
}

}  // namespace vantorel::sensors
