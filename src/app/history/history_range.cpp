/*
 * Maps each selectable history range to its length, its name in the settings and the time step its
 * rows are queried at. The step follows from the length and the graph's width. A value outside the
 * enumeration counts as one hour, in length and name alike.
 */
#include "app/history/history_range.hpp"

#include <algorithm>

namespace vantorel::app::history_view {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds storeSlot = 5s;

}  // namespace

std::chrono::seconds rangeLength(HistoryRange range) {
  switch (range) {
    case HistoryRange::tenMinutes:
      return 10min;
    case HistoryRange::oneHour:
      return 1h;
    case HistoryRange::oneDay:
      return 24h;
    case HistoryRange::sevenDays:
      return 7 * 24h;
    case HistoryRange::thirtyDays:
      return 30 * 24h;
  }
  return 1h;
}

std::string_view rangeSettingName(HistoryRange range) {
  switch (range) {
    case HistoryRange::tenMinutes:
      return "10m";
    case HistoryRange::oneHour:
      return "1h";
    case HistoryRange::oneDay:
      return "24h";
    case HistoryRange::sevenDays:
      return "7d";
    case HistoryRange::thirtyDays:
      return "30d";
  }
  return "1h";
}

// Searches the names rangeSettingName gives, so both directions share one table; an unknown name
// gives nothing and leaves the default to the caller.
std::optional<HistoryRange> rangeFromSettingName(std::string_view name) {
  for (const HistoryRange range : historyRanges) {
    if (rangeSettingName(range) == name) {
      return range;
    }
  }
  return std::nullopt;
}

// One row per pixel column, but never finer than the 5-second slot: 24 hours on 800 pixels give
// 86400 / 800 = 108 s, while ten minutes give 0 after integer division and so 5 s. A width of zero
// or less counts as 1, which avoids dividing by zero.
std::chrono::seconds resolutionFor(HistoryRange range, int widthPixels) {
  const auto perColumn = rangeLength(range) / std::max(widthPixels, 1);
  return std::max(storeSlot, std::chrono::duration_cast<std::chrono::seconds>(perColumn));
}

}  // namespace vantorel::app::history_view
