/*
 * Follows each reading with a two-state track: armed, it waits for heat; disarmed, it waits for
 * cooling, and one timer serves both waits. The tracks carry the episode from call to call, so
 * successive snapshots must go to the same HeatWatch.
 */
#include "menubar/heat_watch.hpp"

#include <cmath>

namespace vantorel::menubar {

double HeatThresholds::of(HotReading reading) const {
  switch (reading) {
    case HotReading::chip:
      return chipCelsius;
    case HotReading::ssd:
      return ssdCelsius;
    case HotReading::battery:
      return batteryCelsius;
  }
  return chipCelsius;
}

std::optional<double> hotReadingValue(const sensors::MacSensors& snapshot, HotReading reading) {
  std::optional<double> value;
  switch (reading) {
    case HotReading::chip:
      value = snapshot.chipCelsius;
      break;
    case HotReading::ssd:
      value = snapshot.ssdCelsius;
      break;
    case HotReading::battery:
      value = snapshot.batteryCelsius;
      break;
  }
  // A value that is no number is neither hot nor cool.
  if (value && !std::isfinite(*value)) {
    return std::nullopt;
  }
  return value;
}

std::vector<HeatWarning> HeatWatch::observe(const sensors::MacSensors& snapshot,
                                            Clock::time_point now) {
  std::vector<HeatWarning> warnings;
  for (std::size_t i = 0; i < hotReadings.size(); ++i) {
    const HotReading reading = hotReadings[i];
    Track& track = tracks_[i];
    const std::optional<double> value = hotReadingValue(snapshot, reading);
    const double threshold = thresholds_.of(reading);
    // With the default chip threshold, an armed track waits at 90 or above and a disarmed one at
    // 85 or below. At 87 neither waits, and the timer is cleared.
    const bool waiting =
        value && (track.armed ? *value >= threshold : *value <= threshold - rearmMarginCelsius);
    if (!waiting) {
      track.since.reset();
      continue;
    }
    // The first matching snapshot only starts the timer: heat seen at 0 s and 20 s gives nothing,
    // at 30 s it warns.
    if (!track.since) {
      track.since = now;
    }
    if (now - *track.since < heatHoldTime) {
      continue;
    }
    // A completed cooling wait passes here without a warning and just arms the track again.
    if (track.armed) {
      warnings.push_back({reading, *value});
    }
    track.armed = !track.armed;
    track.since.reset();
  }
  return warnings;
}

}  // namespace vantorel::menubar
