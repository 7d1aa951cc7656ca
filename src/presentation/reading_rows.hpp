#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sensors/mac_sensors.hpp"

namespace vantorel::presentation {

// One line of the readings: the text key of its label, the formatted value, and the
// value as a screen reader should say it: the same text, but words instead of the en
// dash (which speech synthesisers skip) and every fan speed with its unit.
struct ReadingRow {
  std::string_view labelKey;
  std::string value;
  std::string spokenValue;
};

// The six readings in the order every view shows them: CPU, GPU, chip, battery, SSD and
// fans, formatted for the user's locale; without a snapshot every value is the en dash.
std::array<ReadingRow, 6> readingRows(const std::optional<sensors::MacSensors>& snapshot);

// What a reading row is called for assistive technologies: its label and its spoken
// value as a person would say them, "Chip, 52°C".
std::string spokenReading(std::string_view label, std::string_view spokenValue);

}  // namespace vantorel::presentation
