/*
 * Converts between clock times and RFC 3339 text. Formatting does its own calendar arithmetic in
 * UTC, while parsing is left to the shared date-time reader with fractions allowed.
 */
#include "report/instant_text.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "text/internet_date_time.hpp"

namespace vantorel::report {

using namespace std::chrono;

std::string formatInstant(system_clock::time_point instant) {
  // Split into whole seconds and a non-negative fraction without leaving the 64-bit
  // nanosecond range, which rounding down to a day or second first could do.
  const std::int64_t ns = time_point_cast<nanoseconds>(instant).time_since_epoch().count();
  // Division truncates toward zero, so times before 1970 need the correction below: -1 ns gives 0
  // s and -1, which becomes -1 s and 999999999, printed as 1969-12-31T23:59:59.999999999Z.
  std::int64_t wholeSeconds = ns / 1'000'000'000;
  std::int64_t fraction = ns % 1'000'000'000;
  if (fraction < 0) {
    fraction += 1'000'000'000;
    wholeSeconds -= 1;
  }
  const sys_seconds secondsSinceEpoch{seconds{wholeSeconds}};
  // Rounding down keeps the time of day non-negative before 1970 as well.
  const auto day = floor<days>(secondsSinceEpoch);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{secondsSinceEpoch - day};
  // A 64-bit nanosecond count stays within four-digit years, so the text is 30 characters and
  // fits.
  std::array<char, 48> buffer{};
  const int n =
      std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%09lldZ",
                    static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                    static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                    static_cast<int>(time.minutes().count()),
                    static_cast<int>(time.seconds().count()), static_cast<long long>(fraction));
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::optional<system_clock::time_point> parseInstant(std::string_view text) {
  return text::parseInternetDateTime(text, /*allowFraction=*/true);
}

}  // namespace vantorel::report
