#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "app/history/history_range.hpp"
#include "history/history_row.hpp"

namespace vantorel::app::history_view {

// Whether times are shown on a 12-hour clock: the desktop's own choice ("12h" or "24h",
// GNOME's clock-format) when there is one, otherwise the locale's time format (12-hour
// when it carries an AM/PM marker or a 12-hour field: %p, %r, %I, %l).
bool usesTwelveHourClock(std::optional<std::string_view> desktopClockFormat,
                         std::string_view localeTimeFormat);

// GDateTime format patterns (which name months and days in the user's language) for the
// labels under a graph of `range`, and for the time at the pointer, which is finer.
std::string_view axisLabelPattern(HistoryRange range, bool twelveHour);
std::string_view pointerTimePattern(HistoryRange range, bool twelveHour);

// Where the time axis of [from, to] gets its marks: at most `maximumMarks` of them, on
// round local times (whole minutes, hours, midnights) one step apart, the step the finest
// of 1, 2, 5, 10, 15, 30 minutes, 1, 2, 3, 6, 12 hours, 1, 2, 7 days that stays within
// the limit. `utcOffset` is local time minus UTC.
std::vector<history::Clock::time_point> timeMarks(history::Clock::time_point from,
                                                  history::Clock::time_point to,
                                                  std::chrono::seconds utcOffset, int maximumMarks);

}  // namespace vantorel::app::history_view
