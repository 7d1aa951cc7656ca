/*
 * Writes and reads Internet date-times by fixed character positions, without streams or locales.
 * Writing splits the time into a calendar day and a second of that day, then appends zero-padded
 * fields. Reading checks the 19 characters of date and time first, then the optional fraction,
 * then takes all that remains as the zone. The parts are joined into one 64-bit nanosecond count,
 * which is converted to the clock's own duration last.
 */
#include "text/internet_date_time.hpp"

#include <array>
#include <cstdint>

namespace vantorel::text {
namespace {

using namespace std::chrono;

// Exactly `width` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
  // Text that ends too early gives no value, so callers need no length check of their own.
  if (pos + width > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

bool charAt(std::string_view text, std::size_t pos, char expected) {
  return pos < text.size() && text[pos] == expected;
}

// Fills the buffer from the right, which pads with zeros: 7 at width 2 gives "07". The width may
// be at most 4, the size of the buffer.
void appendDigits(std::string& text, unsigned value, int width) {
  std::array<char, 4> digits{};
  for (int index = width - 1; index >= 0; --index) {
    digits[static_cast<std::size_t>(index)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text.append(digits.data(), static_cast<std::size_t>(width));
}

}  // namespace

bool appendInternetDateTime(std::string& text, system_clock::time_point date) {
  // Rounding down rather than towards zero matters before 1970: half a second before the epoch
  // becomes 23:59:59 of the previous day. It also keeps the second of the day within 0 to 86399,
  // so the unsigned cast below is sound.
  const auto secondsSinceEpoch = floor<seconds>(date);
  const auto day = floor<days>(secondsSinceEpoch);
  const year_month_day ymd{day};
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    return false;
  }
  const auto secondOfDay = static_cast<unsigned>((secondsSinceEpoch - day).count());
  appendDigits(text, static_cast<unsigned>(year), 4);
  text += '-';
  appendDigits(text, static_cast<unsigned>(ymd.month()), 2);
  text += '-';
  appendDigits(text, static_cast<unsigned>(ymd.day()), 2);
  text += 'T';
  // For example, second 18367 of the day gives 5 hours, 6 minutes and 7 seconds, written
  // "05:06:07".
  appendDigits(text, secondOfDay / 3600, 2);
  text += ':';
  appendDigits(text, secondOfDay / 60 % 60, 2);
  text += ':';
  appendDigits(text, secondOfDay % 60, 2);
  text += 'Z';
  return true;
}

std::optional<system_clock::time_point> parseInternetDateTime(std::string_view text,
                                                              bool allowFraction) {
  // 0123456789012345678
  // YYYY-MM-DDTHH:MM:SS[.fffffffff] then Z or +HH:MM / -HH:MM
  const auto y = digits(text, 0, 4);
  const auto mo = digits(text, 5, 2);
  const auto d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2);
  const auto mi = digits(text, 14, 2);
  const auto s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !charAt(text, 4, '-') || !charAt(text, 7, '-') ||
      !charAt(text, 10, 'T') || !charAt(text, 13, ':') || !charAt(text, 16, ':')) {
    return std::nullopt;
  }
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                           day{static_cast<unsigned>(*d)}};
  // The calendar check refuses days such as February 30. Parsed digits are never negative, so
  // upper bounds are enough; a leap second written as 60 is refused.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) {
    return std::nullopt;
  }

  std::size_t pos = 19;
  std::int64_t fraction = 0;
  if (allowFraction && charAt(text, pos, '.')) {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A tenth digit is refused, not rounded away, which also keeps the fraction below one
      // second.
      if (++count > 9) {
        return std::nullopt;
      }
      fraction = fraction * 10 + (text[pos] - '0');
      ++pos;
    }
    if (count == 0) {
      return std::nullopt;
    }
    // Scales the digits to nanoseconds: ".25" is read as 25 with a count of 2, and seven more
    // steps make it 250000000.
    for (; count < 9; ++count) {
      fraction *= 10;
    }
  }

  std::int64_t offsetMinutes = 0;
  // The checks above guarantee at least 19 characters, so the position is within the text. Taking
  // the whole rest means that trailing characters, or a fraction that is not allowed, match no
  // zone form.
  const std::string_view zone = text.substr(pos);
  if (zone == "Z") {
    offsetMinutes = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto oh = digits(zone, 1, 2);
    const auto om = digits(zone, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) {
      return std::nullopt;
    }
    // Minutes ahead of UTC, subtracted below: 10:00 at "+01:30" gives 90 and becomes 08:30 UTC.
    offsetMinutes = std::int64_t{*oh * 60 + *om} * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  // Whole seconds of years 0000-9999 fit easily; only the step to nanoseconds can
  // leave the clock's range, so that one is checked. Before the epoch the fraction is
  // taken from the next second up, so the earliest representable time still fits.
  std::int64_t wholeSeconds = sys_days{ymd}.time_since_epoch().count() * std::int64_t{86400} +
                              std::int64_t{*h} * 3600 + std::int64_t{*mi} * 60 + *s -
                              offsetMinutes * 60;
  // For 1969-12-31T23:59:59.5Z, -1 second and 500000000 become 0 seconds and -500000000, the same
  // instant.
  if (wholeSeconds < 0 && fraction > 0) {
    wholeSeconds += 1;
    fraction -= 1'000'000'000;
  }
  std::int64_t total = 0;
  if (__builtin_mul_overflow(wholeSeconds, std::int64_t{1'000'000'000}, &total) ||
      __builtin_add_overflow(total, fraction, &total)) {
    return std::nullopt;
  }
  const sys_time<nanoseconds> exact{nanoseconds{total}};
  const auto instant = time_point_cast<system_clock::duration>(exact);
  // A clock with ticks coarser than a nanosecond would drop digits in the cast; converting back
  // exposes that, and the time is refused instead of shortened.
  if (time_point_cast<nanoseconds>(instant) != exact) {
    return std::nullopt;
  }
  return instant;
}

}  // namespace vantorel::text
