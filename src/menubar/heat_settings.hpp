#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "menubar/heat_watch.hpp"

namespace vantorel::menubar {

// The warnings' settings, kept with the app's other defaults in its key file:
//
//   [Defaults]
//   sensors.heatWarningsOff=true
//   sensors.heatWarning.chipCelsius=90
//   sensors.heatWarning.ssdCelsius=70
//   sensors.heatWarning.batteryCelsius=50
//
// Warnings are on unless turned off; a threshold not given keeps its default.
inline constexpr std::string_view heatWarningsOffKey = "sensors.heatWarningsOff";
inline constexpr std::string_view defaultsGroup = "Defaults";

struct HeatSettings {
  HeatThresholds thresholds;
  // One line for each value that was there but unusable (its default is used instead).
  std::vector<std::string> problems;
};

// The thresholds in the key file `text`.
HeatSettings heatSettingsFrom(std::string_view text);

// The key of a reading's threshold.
std::string_view thresholdKey(HotReading reading);

}  // namespace vantorel::menubar
