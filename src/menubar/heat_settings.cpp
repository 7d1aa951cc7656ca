/*
 * Fills the heat thresholds from the key file's text, starting from the defaults and replacing
 * those that have a usable value. Each reading is judged on its own: a bad value leaves that
 * default in place and adds a problem line, while the others still apply.
 */
#include "menubar/heat_settings.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "app/key_file.hpp"

namespace vantorel::menubar {

namespace {

// Whole or decimal degrees between -50 and 200: anything else is a typing slip.
std::optional<double> parseCelsius(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end of the text refuses "90C" instead of taking it as 90. from_chars also
  // accepts "nan", which would pass both range comparisons, hence the isfinite test.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < -50.0 || value > 200.0) {
    return std::nullopt;
  }
  return value;
}

// Must choose the same member as HeatThresholds::of, which reports the value in force when nothing
// is written through this reference.
double& field(HeatThresholds& thresholds, HotReading reading) {
  switch (reading) {
    case HotReading::chip:
      return thresholds.chipCelsius;
    case HotReading::ssd:
      return thresholds.ssdCelsius;
    case HotReading::battery:
      return thresholds.batteryCelsius;
  }
  return thresholds.chipCelsius;
}

}  // namespace

std::string_view thresholdKey(HotReading reading) {
  switch (reading) {
    case HotReading::chip:
      return "sensors.heatWarning.chipCelsius";
    case HotReading::ssd:
      return "sensors.heatWarning.ssdCelsius";
    case HotReading::battery:
      return "sensors.heatWarning.batteryCelsius";
  }
  return "sensors.heatWarning.chipCelsius";
}

HeatSettings heatSettingsFrom(std::string_view text) {
  HeatSettings settings;
  for (const HotReading reading : hotReadings) {
    const std::string_view key = thresholdKey(reading);
    const auto value = app::keyFileValue(text, defaultsGroup, key);
    if (!value) {
      continue;
    }
    if (const auto celsius = parseCelsius(*value)) {
      field(settings.thresholds, reading) = *celsius;
    } else {
      // The threshold is still untouched here, so of() gives the default. Rounding to a whole
      // number prints "90" rather than "90.000000".
      settings.problems.push_back(std::string(key) + "=" + *value +
                                  " is not a temperature in °C from -50 to 200; using " +
                                  std::to_string(std::lround(settings.thresholds.of(reading))));
    }
  }
  return settings;
}

}  // namespace vantorel::menubar
