#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sensors/mac_sensors.hpp"

namespace vantorel::sensors {

// The snapshot's JSON form: one compact object, members in byte order of their names,
// absent temperatures left out, "date" as RFC 3339 UTC with whole seconds
// ("2025-03-04T05:06:07Z"), "fanRPM" always present. Absent when a temperature is not
// finite or the date's year does not fit four digits. Safe to call from any thread.
std::optional<std::string> encodeSnapshot(const MacSensors& sensors);

// Reads a snapshot written by any writer of the form above. Absent when the document is
// not an object, "date" is missing or malformed, or a member that is read holds the
// wrong type. Documents without "version" or with a version below 2 are upgraded: their
// "cpuCelsius" was the chip's temperature. The result always has version 2.
std::optional<MacSensors> decodeSnapshot(std::string_view json);

// The "date" form on its own: "YYYY-MM-DDTHH:MM:SSZ", whole seconds, UTC.
std::optional<std::string> formatInternetDate(std::chrono::system_clock::time_point date);

// Accepts "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" / "-HH:MM" offset.
std::optional<std::chrono::system_clock::time_point> parseInternetDate(std::string_view text);

}  // namespace vantorel::sensors
