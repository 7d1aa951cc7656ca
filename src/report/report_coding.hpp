#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/hardware_report.hpp"

namespace vantorel::report {

// The report's keyed form as one compact JSON object. Members appear in field
// declaration order and are named after the fields; an absent optional is left out
// (never null); "displays" and "drives" are always written, as lists of objects with
// the members "name", "builtIn", "kind", "pixels" and "model", "bytes", "smart",
// "builtIn". Points in time are formatInstant texts. Invalid UTF-8 in a text is
// written as U+FFFD.
std::string encodeReport(const HardwareReport& report);

// Reads the form above. Absent when the text is not a JSON object, a required member
// ("readAt", "displays", "drives"; "name" and "builtIn" of a display; "model" and
// "builtIn" of a drive) is missing, or any member that is read holds a value of the
// wrong kind. Optional members may be missing or null. Unknown members are ignored.
std::optional<HardwareReport> decodeReport(std::string_view json);

}  // namespace vantorel::report
