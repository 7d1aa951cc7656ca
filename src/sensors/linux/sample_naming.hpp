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
//   CPU package, die and SoC sensors -> "tdie <chip> <label>"
//   every sensor of "nvme" and "drivetemp" chips -> "NAND <chip> <label>"
//   anything else                   -> "<chip> <label>"
// where <label> is the input's label, or "temp<N>" without one. Which sensors count as
// the die is a table of rules per driver (sample_naming.cpp); some rules look at the
// chip's other sensors (coretemp's per-core sensors count only on a chip that has no
// package sensor), which is why a chip is named as a whole. Every sensor of a chip that
// the kernel made for a thermal zone of the die (isDieThermalName) is the die.
std::vector<std::string> hwmonSampleNames(std::string_view chip,
                                          std::span<const TemperatureLabel> inputs);

// Whether `name`, the type of a thermal zone or the name of the hwmon chip that the kernel
// registers for one, stands for the CPU or SoC die of an ARM machine: cpu_thermal,
// soc_thermal, package_thermal, bcm2835_thermal, cpuN_thermal, cpuN_M_thermal,
// cpu_bigN_thermal, cpu_littleN_thermal, bigcoreN_thermal, littlecoreN_thermal (N a
// number, or nothing for the last four), clusterN_thermal, cpu_therm and cpu. Compared in
// ASCII lower case, '-' and '_' alike: device trees spell zones "cpu-thermal", and newer
// kernels turn the '-' into '_' for the hwmon chip. GPU, memory, NPU and board zones are
// not the die.
bool isDieThermalName(std::string_view name);

// The sample name of a thermal zone of type `type` that is read on its own (a die zone
// without an hwmon chip): "tdie <type>".
std::string thermalZoneSampleName(std::string_view type);

// Whether the sensor reader's selection takes the sample named `name` as a chip
// temperature: it holds "tdie" in any case.
bool namesChipSample(std::string_view name);

// The sample name of battery power supply `supply` ("BAT0"): "gas gauge battery BAT0".
std::string batterySampleName(std::string_view supply);

// The sample name of a drive that UDisks2 reports a SMART temperature for, by its model
// ("Samsung SSD 870 EVO 1TB"): "NAND udisks Samsung SSD 870 EVO 1TB".
std::string udisksSampleName(std::string_view model);

}  // namespace vantorel::sensors::linux_backend
