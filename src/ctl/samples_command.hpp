#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sensors/smc_reader.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::ctl {

// One line per temperature service, as the sample source lists it:
//   hid "<name>" <celsius> °C        a value was read
//   hid "<name>" unreadable          the service is there, its value could not be read
//   hid suspended <device>: not read a runtime-suspended device, left asleep
// `services` absent: one line saying that the services could not be listed.
void writeTemperatureSamples(
    const std::optional<std::vector<sensors::TemperatureService>>& services,
    const std::vector<std::string>& suspendedDevices, std::ostream& out);

// One line per key of the controller's table, walked by index up to "#KEY":
//   smc "<key>" "<type>" <decoded value>    or ... unreadable when the read fails
// Type names keep their trailing blank ("flt "); "flt " values are written as the shortest
// text of the single-precision number, others as the shortest text of the double.
void writeSMCKeys(sensors::SMCReader& smc, std::ostream& out);

// Opens the hwmon sample source and the hwmon controller on `root` (the folder that
// stands for "/") and writes both listings; a source that cannot be opened gets one line
// saying why. Returns the exit status, 0.
int runSamples(const std::filesystem::path& root, std::ostream& out);

}  // namespace vantorel::ctl
