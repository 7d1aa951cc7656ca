#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "history/history_row.hpp"

namespace vantorel::app::gtk {

// `at` in the local time zone through a GDateTime format pattern, in the user's language.
std::string localTimeText(history::Clock::time_point at, std::string_view pattern);

// Local time minus UTC at `at`.
std::chrono::seconds localUtcOffset(history::Clock::time_point at);

// Whether the user reads times on a 12-hour clock: the desktop's clock-format setting
// where GNOME's schema is installed, otherwise the locale's time format.
bool userUsesTwelveHourClock();

}  // namespace vantorel::app::gtk
