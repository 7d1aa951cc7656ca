#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "sensors/mac_sensors.hpp"

namespace vantorel::menubar {

// The readings a warning can be about.
enum class HotReading { chip, ssd, battery };
inline constexpr std::array<HotReading, 3> hotReadings{HotReading::chip, HotReading::ssd,
                                                       HotReading::battery};

// The temperature (°C) at or above which each reading counts as hot.
struct HeatThresholds {
  double chipCelsius = 90.0;
  double ssdCelsius = 70.0;
  double batteryCelsius = 50.0;

  double of(HotReading reading) const;
  friend bool operator==(const HeatThresholds&, const HeatThresholds&) = default;
};

// How long a reading must stay hot before it warns, and how long it must stay cool
// (`rearmMargin` below its threshold) before it may warn again.
inline constexpr std::chrono::seconds heatHoldTime{30};
inline constexpr double rearmMarginCelsius = 5.0;

struct HeatWarning {
  HotReading reading;
  double celsius;  // the value when it warned

  friend bool operator==(const HeatWarning&, const HeatWarning&) = default;
};

// Decides when a hot machine warns: once per episode. An episode starts when a reading
// has been at or above its threshold for heatHoldTime; it ends when the reading has been
// at least rearmMarginCelsius below it for heatHoldTime, and only then can the next one
// start. A reading that goes missing interrupts either wait, as a reading that crossed
// back would. Time comes from the caller, so the rules run without a clock.
class HeatWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HeatWatch(HeatThresholds thresholds = {}) : thresholds_(thresholds) {}

  // Takes one reading made at `now` (never earlier than the last) and returns the
  // warnings it starts, in the order of hotReadings.
  std::vector<HeatWarning> observe(const sensors::MacSensors& snapshot, Clock::time_point now);

  const HeatThresholds& thresholds() const { return thresholds_; }

 private:
  struct Track {
    bool armed = true;
    std::optional<Clock::time_point> since;  // hot since (armed) or cool since (not)
  };

  HeatThresholds thresholds_;
  std::array<Track, hotReadings.size()> tracks_{};
};

// The reading's value in `snapshot`, absent when it has none.
std::optional<double> hotReadingValue(const sensors::MacSensors& snapshot, HotReading reading);

}  // namespace vantorel::menubar
