/*
 * Decides how times are written on a history graph and where the marks of its time axis go.
 * usesTwelveHourClock gives the kind of answer the two pattern functions take as twelveHour, while
 * timeMarks works on times alone. No state is kept between calls.
 */
#include "app/history/time_axis.hpp"

#include <array>

namespace vantorel::app::history_view {

namespace {

using namespace std::chrono_literals;

// Kept in ascending order, because timeMarks takes the first step that fits.
constexpr std::array<std::chrono::seconds, 14> markSteps{
    1min, 2min, 5min, 10min, 15min, 30min, 1h, 2h, 3h, 6h, 12h, 24h, 48h, 7 * 24h};

}  // namespace

bool usesTwelveHourClock(std::optional<std::string_view> desktopClockFormat,
                         std::string_view localeTimeFormat) {
  if (desktopClockFormat == "12h") {
    return true;
  }
  if (desktopClockFormat == "24h") {
    return false;
  }
  for (std::size_t i = 0; i + 1 < localeTimeFormat.size(); ++i) {
    if (localeTimeFormat[i] != '%') {
      continue;
    }
    const char field = localeTimeFormat[i + 1];
    if (field == 'p' || field == 'P' || field == 'r' || field == 'I' || field == 'l') {
      return true;
    }
    // Stepping over the field as well keeps "%%p" from counting as a marker: it is a literal
    // percent sign followed by the letter p.
    ++i;  // "%%" and any other field
  }
  return false;
}

std::string_view axisLabelPattern(HistoryRange range, bool twelveHour) {
  switch (range) {
    case HistoryRange::tenMinutes:
    case HistoryRange::oneHour:
    case HistoryRange::oneDay:
      return twelveHour ? "%l:%M %p" : "%H:%M";
    case HistoryRange::sevenDays:
      return "%a %e";
    case HistoryRange::thirtyDays:
      return "%e %b";
  }
  return "%H:%M";
}

std::string_view pointerTimePattern(HistoryRange range, bool twelveHour) {
  switch (range) {
    case HistoryRange::tenMinutes:
    case HistoryRange::oneHour:
      return twelveHour ? "%l:%M:%S %p" : "%H:%M:%S";
    case HistoryRange::oneDay:
      return twelveHour ? "%a %l:%M %p" : "%a %H:%M";
    case HistoryRange::sevenDays:
    case HistoryRange::thirtyDays:
      return twelveHour ? "%a %e %b %l:%M %p" : "%a %e %b %H:%M";
  }
  return "%H:%M";
}

std::vector<history::Clock::time_point> timeMarks(history::Clock::time_point from,
                                                  history::Clock::time_point to,
                                                  std::chrono::seconds utcOffset,
                                                  int maximumMarks) {
  std::vector<history::Clock::time_point> marks;
  if (to <= from || maximumMarks < 1) {
    return marks;
  }
  const auto span = std::chrono::duration_cast<std::chrono::seconds>(to - from);
  std::chrono::seconds step = markSteps.back();
  for (const auto candidate : markSteps) {
    // An hour with a limit of 6 gives 60 / 5 = 12, too many, then 60 / 10 = 6, so marks stand 10
    // minutes apart. When no step fits, the 7 days set above stay.
    if (span / candidate <= maximumMarks) {
      step = candidate;
      break;
    }
  }
  // Round up in local time, so that marks fall on the user's whole hours and midnights.
  const auto localFrom =
      std::chrono::duration_cast<std::chrono::seconds>(from.time_since_epoch()) + utcOffset;
  // At UTC+2, 10:07 UTC is 12:07 local; a 1-hour step gives 12:00 here, before the start, so the
  // first mark moves to 13:00 local, which is 11:00 UTC.
  auto local = localFrom - localFrom % step;
  if (local < localFrom) {
    local += step;
  }
  for (; history::Clock::time_point(local - utcOffset) <= to; local += step) {
    marks.emplace_back(local - utcOffset);
    // A range that starts on a mark can hold one mark too many: 10:00 to 11:00 in 10-minute steps
    // has seven, and a limit of 6 drops the last.
    if (static_cast<int>(marks.size()) >= maximumMarks) {
      break;
    }
  }
  return marks;
}

}  // namespace vantorel::app::history_view
