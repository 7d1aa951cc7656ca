#pragma once

#include <optional>
#include <string_view>

#include "history/history_row.hpp"

namespace vantorel::history {

// A WHEN of the history command: a duration back from `now` (a whole number and one of
// s, m, h, d: "90s", "10m", "2h", "7d"), an ISO 8601 date-time with its zone as the
// snapshot writes it ("2025-03-04T05:06:07Z", "…+01:00", a fraction allowed), or a date
// alone ("2025-03-04", the start of that day in UTC). Absent for anything else.
std::optional<Clock::time_point> parseWhen(std::string_view text, Clock::time_point now);

}  // namespace vantorel::history
