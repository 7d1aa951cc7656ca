#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/smc_reader.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::ctl {

// One line per temperature service, as the sample source lists it:
//   hid "<name>" <celsius> °C from <origin>   a value was read
//   hid "<name>" unreadable from <origin>     the service is there, its value could not be read
//   hid suspended <device>: not read          a runtime-suspended device, left asleep
// <origin> is where the value comes from ("hwmon4/temp1_input" under /sys/class, a UDisks2
// drive's object path); " from <origin>" is left out when the service does not say.
// `services` absent: one line saying that the services could not be listed.
void writeTemperatureSamples(
    const std::optional<std::vector<sensors::TemperatureService>>& services,
    const std::vector<std::string>& suspendedDevices, std::ostream& out);

// Where the controller reads a key from ("hwmon2/fan1_input"); empty when it does not say.
using SMCKeyOrigin = std::function<std::string(std::string_view key)>;

// One line per key of the controller's table, walked by index up to "#KEY":
//   smc "<key>" "<type>" <decoded value>    or ... unreadable when the read fails
// followed by " from <origin>" when `originOf` names one. Type names keep their trailing
// blank ("flt "); "flt " values are written as the shortest text of the single-precision
// number, others as the shortest text of the double.
void writeSMCKeys(sensors::SMCReader& smc, std::ostream& out, const SMCKeyOrigin& originOf = {});

// Opens the hwmon sample source and the hwmon controller on `root` (the folder that
// stands for "/") from one walk over its class folders, and the UDisks2 drives on the
// system bus when the kernel lists a SATA disk that does not rotate, and writes the listings:
// the temperatures of hwmon and of UDisks2 together, then the keys; a source that cannot
// be opened, or UDisks2 without drives, gets one line saying why. Returns the exit status, 0.
int runSamples(const std::filesystem::path& root, std::ostream& out);

}  // namespace vantorel::ctl
