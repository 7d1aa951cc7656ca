/*
 * Turns a typed moment into a clock time. A duration back from now is tried first; text that is
 * not one goes to the date-time parser, with midnight UTC added when its length is that of a bare
 * date.
 */
#include "history/when_text.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "text/internet_date_time.hpp"

namespace vantorel::history {
namespace {

std::optional<std::int64_t> secondsPerUnit(char unit) {
  switch (unit) {
    case 's':
      return 1;
    case 'm':
      return 60;
    case 'h':
      return 3600;
    case 'd':
      return 86400;
    default:
      return std::nullopt;
  }
}

std::optional<Clock::time_point> durationBefore(std::string_view text, Clock::time_point now) {
  // One digit and a unit is the least a duration can be; this also keeps number.front() below from
  // reading an empty view.
  if (text.size() < 2) {
    return std::nullopt;
  }
  const auto unit = secondsPerUnit(text.back());
  const std::string_view number = text.substr(0, text.size() - 1);
  // from_chars accepts a leading minus, so without the digit check "-5m" would name a moment in
  // the future.
  if (!unit || number.front() < '0' || number.front() > '9') {
    return std::nullopt;
  }
  std::int64_t amount = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), amount);
  // The whole number must be consumed: "1.5h" stops at the point and is no duration.
  if (error != std::errc{} || end != number.data() + number.size()) {
    return std::nullopt;
  }
  // Far enough back to mean "everything" without overflowing the clock: 10 000 years.
  constexpr std::int64_t longest = std::int64_t{10000} * 366 * 86400;
  if (amount > longest / *unit) {
    return std::nullopt;
  }
  return now - std::chrono::seconds{amount * *unit};
}

}  // namespace

std::optional<Clock::time_point> parseWhen(std::string_view text, Clock::time_point now) {
  if (auto before = durationBefore(text, now)) {
    return before;
  }
  if (text.size() == 10) {
    return text::parseInternetDateTime(std::string(text) + "T00:00:00Z", /*allowFraction=*/false);
  }
  return text::parseInternetDateTime(text, /*allowFraction=*/true);
}

}  // namespace vantorel::history
