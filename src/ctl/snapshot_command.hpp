#pragma once

#include <iosfwd>

#include "sensors/sensor_reader.hpp"

namespace vantorel::ctl {

// Reads one snapshot and writes its JSON and a newline to `out`. Returns the exit
// status: 0, or 1 with a message on `err` when the snapshot cannot be encoded.
int runSnapshot(sensors::SensorReader& reader, std::ostream& out, std::ostream& err);

}  // namespace vantorel::ctl
