#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sensors/mac_sensors.hpp"

namespace vantorel::presentation {

// The en dash shown wherever a value is missing.
inline constexpr std::string_view missingValueText = "\u2013";

// Joins fan speeds: a space, a middle dot, a space.
inline constexpr std::string_view fanSpeedSeparator = " \u00B7 ";

// The locale id (ICU's form) the user's numbers are formatted for, read from LC_ALL,
// LC_NUMERIC and LANG at the moment of the call (so a change while running is followed),
// e.g. "de_DE".
std::string currentNumberLocale();

// A temperature in whole degrees Celsius with the locale's short unit ("45°C" in English,
// "45 °C" in German); rounded half to even, never converted to another unit. An absent
// value, or one that is not a finite number, gives the en dash.
std::string formatTemperature(std::optional<double> celsius);
std::string formatTemperature(std::optional<double> celsius, std::string_view localeId);

// Fan speeds as the locale's grouped integers joined by " · ", put into the text of
// "sensors.rpm". `rpmFormat` holds exactly one "%s" for the joined speeds.
std::string formatFanSpeeds(std::span<const std::int64_t> rpm);
std::string formatFanSpeeds(std::span<const std::int64_t> rpm, std::string_view localeId,
                            std::string_view rpmFormat);

// The fans row: the en dash without a snapshot, the text of "sensors.noFans" for a snapshot
// without fans, the formatted speeds otherwise.
std::string fansText(const std::optional<sensors::MacSensors>& snapshot);

// Puts `argument` in place of the one string placeholder ("%s" or "%1$s") of `format` and
// turns "%%" into "%". Anything else is copied as it is: a translated text is never used as
// a printf format.
std::string formatWithString(std::string_view format, std::string_view argument);

}  // namespace vantorel::presentation
