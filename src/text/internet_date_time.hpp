#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace vantorel::text {

// Reads "YYYY-MM-DDTHH:MM:SS", then (when `allowFraction`) an optional "." with one to
// nine fraction digits, then "Z" or a "+HH:MM" / "-HH:MM" offset. Absent for any other
// text, for dates and times that do not exist, and for times the clock cannot hold
// exactly.
std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text,
                                                                           bool allowFraction);

}  // namespace vantorel::text
