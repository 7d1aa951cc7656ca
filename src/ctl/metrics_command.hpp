#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "sensors/sensor_reader.hpp"

namespace vantorel::ctl {

// The file the node exporter's textfile collector reads from the folder it is given.
inline constexpr std::string_view metricsFileName = "vantorel-sensors.prom";

// Reads one snapshot and writes it in Prometheus' text format: to `out`, or, when
// `textfileFolder` is given, into `metricsFileName` in that folder, replaced as a whole.
// Returns the exit status: 0, or 1 with one line on `err` when the file cannot be written.
int runMetrics(sensors::SensorReader& reader,
               const std::optional<std::filesystem::path>& textfileFolder, std::ostream& out,
               std::ostream& err);

}  // namespace vantorel::ctl
