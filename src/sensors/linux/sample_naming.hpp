#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::sensors::linux_backend {

// The sample name of hwmon temperature input N of `chip` (its `name` attribute) with
// `label` (tempN_label, trimmed; absent or empty: "temp<N>"), chosen so that the sensor
// reader's selection works unchanged:
//   CPU package and die sensors (coretemp "Package id <n>"; k10temp and zenpower "Tctl",
//   "Tdie", "Tccd<n>")              -> "tdie <chip> <label>"
//   every sensor of "nvme" and "drivetemp" chips -> "NAND <chip> <label>"
//   anything else                   -> "<chip> <label>"
std::string hwmonSampleName(std::string_view chip, std::optional<std::string_view> label,
                            int index);

// The sample name of battery power supply `supply` ("BAT0"): "gas gauge battery BAT0".
std::string batterySampleName(std::string_view supply);

}  // namespace vantorel::sensors::linux_backend
