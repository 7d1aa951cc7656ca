#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::report {

// A point in time as RFC 3339 UTC text with nine fraction digits,
// "2025-03-04T05:06:07.123456789Z". Exact: parseInstant gives back the same value.
std::string formatInstant(std::chrono::system_clock::time_point instant);

// Reads "YYYY-MM-DDTHH:MM:SS", an optional "." with one to nine fraction digits, then "Z"
// or a "+HH:MM" / "-HH:MM" offset. Absent for any other text and for times the clock
// cannot hold exactly.
std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view text);

}  // namespace vantorel::report
