#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sensors/mac_sensors.hpp"

namespace vantorel::presentation {

// One line of the readings: the text key of its label and the formatted value.
struct ReadingRow {
  std::string_view labelKey;
  std::string value;
};

// The six readings in the order every view shows them: CPU, GPU, chip, battery, SSD and
// fans, formatted for the user's locale; without a snapshot every value is the en dash.
std::array<ReadingRow, 6> readingRows(const std::optional<sensors::MacSensors>& snapshot);

}  // namespace vantorel::presentation
