#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::history {

using Clock = std::chrono::system_clock;

// One value of a row over the readings it stands for. A single reading has all three
// equal; a folded row has its readings' lowest, mean and highest.
struct Summary {
  double min = 0;
  double mean = 0;
  double max = 0;

  friend bool operator==(const Summary&, const Summary&) = default;
};

// One stored row: a single reading, or the readings of one span of time folded together
// (a minute in the store; any wider span in a query). A value that no reading of the row
// had stays absent, never zero. Fans are numbered as in the snapshot, from the first;
// a row's list is as long as its longest reading's.
struct HistoryRow {
  // The reading's own time (whole seconds), or the start of the folded span.
  Clock::time_point date{};
  // How many readings the row stands for: 1 for a reading.
  std::int64_t count = 1;
  std::optional<Summary> chipCelsius;
  std::optional<Summary> ssdCelsius;
  std::optional<Summary> batteryCelsius;
  std::vector<Summary> fanRPM;

  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

}  // namespace vantorel::history
