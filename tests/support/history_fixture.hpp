#pragma once

// Histories written through the store's own API, for the tests and benchmarks of what
// reads them.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "history/history_database.hpp"

namespace vantorel::testing {

// A laptop's reading `step` readings into a stretch: the chip moving between 40 and
// 70 °C, the SSD and the battery slower, two fans.
inline sensors::MacSensors laptopReading(history::Clock::time_point date, std::int64_t step) {
  sensors::MacSensors snapshot;
  snapshot.date = date;
  const double wave = std::sin(static_cast<double>(step) / 40.0);
  snapshot.chipCelsius = std::round((55 + 15 * wave) * 10) / 10;
  snapshot.ssdCelsius = std::round((38 + 4 * wave) * 10) / 10;
  snapshot.batteryCelsius = std::round((31 + 2 * wave) * 10) / 10;
  snapshot.fanRPM = {2000 + static_cast<std::int64_t>(800 * wave),
                     1700 + static_cast<std::int64_t>(600 * wave)};
  return snapshot;
}

// A stretch of readings every 5 s from `from` to `to` (both ago from `now`).
struct Stretch {
  std::chrono::seconds fromAgo{};
  std::chrono::seconds toAgo{};
};

// Writes the stretches into `file` (made when missing) and then looks after it as the
// store does at `now`: readings older than 48 hours become minute rows.
inline void recordStretches(const std::filesystem::path& file, history::Clock::time_point now,
                            const std::vector<Stretch>& stretches) {
  std::filesystem::create_directories(file.parent_path());
  auto opened = history::HistoryDatabase::open(file, {.create = true});
  auto* database = std::get_if<std::unique_ptr<history::HistoryDatabase>>(&opened);
  if (database == nullptr) {
    std::abort();
  }
  std::vector<sensors::MacSensors> readings;
  std::int64_t step = 0;
  for (const auto& stretch : stretches) {
    for (auto ago = stretch.fromAgo; ago >= stretch.toAgo; ago -= std::chrono::seconds(5)) {
      readings.push_back(laptopReading(now - ago, step++));
    }
  }
  if ((*database)->insert(readings) || (*database)->maintain(now)) {
    std::abort();
  }
}

}  // namespace vantorel::testing
