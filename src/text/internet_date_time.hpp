#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::text {

// Appends `date` as "YYYY-MM-DDTHH:MM:SSZ": whole seconds, the fraction dropped towards
// the past. Written digit by digit rather than through the formatted output, which a long
// export would spend most of its time in and a one-shot snapshot would fault its pages in
// for. False, with nothing appended, when the year does not fit four digits.
bool appendInternetDateTime(std::string& text, std::chrono::system_clock::time_point date);

// Reads "YYYY-MM-DDTHH:MM:SS", then (when `allowFraction`) an optional "." with one to
// nine fraction digits, then "Z" or a "+HH:MM" / "-HH:MM" offset. Absent for any other
// text, for dates and times that do not exist, and for times the clock cannot hold
// exactly.
std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text,
                                                                           bool allowFraction);

}  // namespace vantorel::text
