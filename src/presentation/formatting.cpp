/*
 * Turns sensor readings into the text shown for temperatures and fans. The overloads without a
 * locale read the environment through currentNumberLocale() and pass on to the overloads that do
 * the work, so those depend only on their arguments and the conventions table. A number first
 * becomes plain ASCII digits with its sign kept apart; formatWholeNumber() then applies the
 * locale's conventions, and the result goes into a Celsius pattern or a translated text.
 */
#include "presentation/formatting.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "presentation/localized.hpp"
#include "presentation/number_conventions.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::presentation {

namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

// A whole number's decimal digits, without its sign.
std::string decimalDigits(std::int64_t value) {
  // Negating in unsigned arithmetic is defined for every value: the smallest int64 gives
  // 9223372036854775808, which the signed type cannot hold.
  const std::uint64_t magnitude =
      value < 0 ? 0U - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return std::to_string(magnitude);
}

}  // namespace

std::string currentNumberLocale() {
  // The first variable that is not empty wins, and an empty one counts as unset. With none set,
  // the empty name gives "en_US_POSIX".
  std::string_view posix = environment("LC_ALL");
  if (posix.empty()) {
    posix = environment("LC_NUMERIC");
  }
  if (posix.empty()) {
    posix = environment("LANG");
  }
  return icuLocaleIdForPosix(posix);
}

std::string formatTemperature(std::optional<double> celsius) {
  return formatTemperature(celsius, currentNumberLocale());
}

std::string formatTemperature(std::optional<double> celsius, std::string_view localeId) {
  // A value that is no number has no degrees to show.
  if (!celsius || !std::isfinite(*celsius)) {
    return std::string(missingValueText);
  }
  // The default rounding mode is to nearest, ties to even; a value that rounds to zero
  // from below keeps its sign ("-0"), as the platform's formatters write it.
  const double rounded = std::nearbyint(*celsius);
  // The largest finite double has 309 digits before the point, so they fit with the NUL.
  char digits[320];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(rounded));
  const NumberConventions& conventions = numberConventionsFor(localeId);
  // The pattern for one is chosen from the rounded size, so 0.7 and -1.2 both count as one.
  return placeInCelsiusPattern(formatWholeNumber(digits, std::signbit(rounded), conventions),
                               std::fabs(rounded) == 1.0, conventions);
}

std::string formatFanSpeeds(std::span<const std::int64_t> rpm) {
  return formatFanSpeeds(rpm, currentNumberLocale(), localized(text_keys::rpm));
}

std::string formatFanSpeeds(std::span<const std::int64_t> rpm, std::string_view localeId,
                            std::string_view rpmFormat) {
  const NumberConventions& conventions = numberConventionsFor(localeId);
  std::string joined;
  for (std::size_t i = 0; i < rpm.size(); ++i) {
    if (i > 0) {
      joined += fanSpeedSeparator;
    }
    joined += formatWholeNumber(decimalDigits(rpm[i]), rpm[i] < 0, conventions);
  }
  return formatWithString(rpmFormat, joined);
}

std::string fansText(const std::optional<sensors::MacSensors>& snapshot) {
  if (!snapshot) {
    return std::string(missingValueText);
  }
  if (snapshot->fanRPM.empty()) {
    return localized(text_keys::noFans);
  }
  return formatFanSpeeds(snapshot->fanRPM);
}

std::string formatWithString(std::string_view format, std::string_view argument) {
  std::string out;
  out.reserve(format.size() + argument.size());
  bool substituted = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const std::string_view rest = format.substr(i);
    // Tested before the placeholders so that "%%s" gives a literal "%s". The argument goes
    // straight to the output and is not scanned again, so a percent sign inside it stays as it is.
    if (rest.starts_with("%%")) {
      out += '%';
      ++i;
    } else if (!substituted && rest.starts_with("%s")) {
      out += argument;
      substituted = true;
      // The loop's own increment passes the last character of the placeholder.
      i += 1;
    } else if (!substituted && rest.starts_with("%1$s")) {
      out += argument;
      substituted = true;
      i += 3;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace vantorel::presentation
