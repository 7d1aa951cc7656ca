#include "presentation/formatting.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>

#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::presentation {

namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

icu::Locale icuLocale(std::string_view localeId) {
  return icu::Locale(std::string(localeId).c_str());
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string currentNumberLocale() {
  std::string_view posix = environment("LC_ALL");
  if (posix.empty()) {
    posix = environment("LC_NUMERIC");
  }
  if (posix.empty()) {
    posix = environment("LANG");
  }
  const std::string name(posix.substr(0, posix.find_first_of(".@")));
  const auto at = posix.find('@');
  const std::string modifier = at == std::string_view::npos ? "" : std::string(posix.substr(at));
  // The C locale is ICU's en_US_POSIX: English symbols, no grouping.
  if (name.empty() || name == "C" || name == "POSIX") {
    return "en_US_POSIX";
  }
  return icu::Locale::createCanonical((name + modifier).c_str()).getName();
}

std::string formatTemperature(std::optional<double> celsius) {
  return formatTemperature(celsius, currentNumberLocale());
}

std::string formatTemperature(std::optional<double> celsius, std::string_view localeId) {
  if (!celsius) {
    return std::string(missingValueText);
  }
  UErrorCode status = U_ZERO_ERROR;
  // No usage() is set, so ICU never converts to the locale's preferred unit.
  const auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(localeId))
                             .unit(icu::MeasureUnit::getCelsius())
                             .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                             .precision(icu::number::Precision::integer())
                             .roundingMode(UNUM_ROUND_HALFEVEN);
  const icu::UnicodeString text = formatter.formatDouble(*celsius, status).toString(status);
  if (U_FAILURE(status)) {
    // ICU without its data: the number in the default (half-even) rounding mode.
    return std::to_string(static_cast<long long>(std::nearbyint(*celsius))) + "\u00B0C";
  }
  return utf8(text);
}

std::string formatFanSpeeds(std::span<const std::int64_t> rpm) {
  return formatFanSpeeds(rpm, currentNumberLocale(), localized(text_keys::rpm));
}

std::string formatFanSpeeds(std::span<const std::int64_t> rpm, std::string_view localeId,
                            std::string_view rpmFormat) {
  const auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(localeId))
                             .grouping(UNUM_GROUPING_AUTO)
                             .precision(icu::number::Precision::integer());
  std::string joined;
  for (std::size_t i = 0; i < rpm.size(); ++i) {
    if (i > 0) {
      joined += fanSpeedSeparator;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatInt(rpm[i], status).toString(status);
    joined += U_FAILURE(status) ? std::to_string(rpm[i]) : utf8(text);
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
    if (rest.starts_with("%%")) {
      out += '%';
      ++i;
    } else if (!substituted && rest.starts_with("%s")) {
      out += argument;
      substituted = true;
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
