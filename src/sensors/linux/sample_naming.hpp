#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::sensors::linux_backend {

// One temperature input of a hwmon chip as the naming sees it.
struct TemperatureLabel {
  int index = 0;                          // the N of tempN_input
  std::optional<std::string_view> label;  // tempN_label, trimmed; absent: none, empty or unreadable
};

// The sample names of the temperature inputs of one hwmon chip (`chip` is its `name`
// attribute, compared in ASCII lower case), in the order of `inputs`, chosen so that the
// sensor reader's selection works unchanged:
//   CPU package and die sensors     -> "tdie <chip> <label>"
//   every sensor of "nvme" and "drivetemp" chips -> "NAND <chip> <label>"
//   anything else                   -> "<chip> <label>"
// where <label> is the input's label, or "temp<N>" without one. Which sensors count as
// the die is a table of rules per driver (sample_naming.cpp); some rules look at the
// chip's other sensors (coretemp's per-core sensors count only on a chip that has no
// package sensor), which is why a chip is named as a whole.
std::vector<std::string> hwmonSampleNames(std::string_view chip,
                                          std::span<const TemperatureLabel> inputs);

// The sample name of battery power supply `supply` ("BAT0"): "gas gauge battery BAT0".
std::string batterySampleName(std::string_view supply);

// The sample name of a drive that UDisks2 reports a SMART temperature for, by its model
// ("Samsung SSD 870 EVO 1TB"): "NAND udisks Samsung SSD 870 EVO 1TB".
std::string udisksSampleName(std::string_view model);

}  // namespace vantorel::sensors::linux_backend
