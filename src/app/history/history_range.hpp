#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace vantorel::app::history_view {

// The stretches of time the history window shows.
enum class HistoryRange { tenMinutes, oneHour, oneDay, sevenDays, thirtyDays };
inline constexpr std::array<HistoryRange, 5> historyRanges{
    HistoryRange::tenMinutes, HistoryRange::oneHour, HistoryRange::oneDay, HistoryRange::sevenDays,
    HistoryRange::thirtyDays};

std::chrono::seconds rangeLength(HistoryRange range);

// The defaults-file key of the range last chosen, and the range shown while none was.
inline constexpr std::string_view rangeSettingKey = "sensors.history.range";
inline constexpr HistoryRange defaultRange = HistoryRange::oneDay;

// The name the range is kept under in the defaults file ("10m", "1h", "24h", "7d", "30d").
std::string_view rangeSettingName(HistoryRange range);
std::optional<HistoryRange> rangeFromSettingName(std::string_view name);

// The coarsest rows worth asking the store for to draw `range` across `widthPixels`: one
// row per pixel column, never finer than the store's own 5-second slots.
std::chrono::seconds resolutionFor(HistoryRange range, int widthPixels);

}  // namespace vantorel::app::history_view
