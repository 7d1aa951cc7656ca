#include "sensors/linux/sample_naming.hpp"

#include <algorithm>
#include <array>

namespace vantorel::sensors::linux_backend {
namespace {

// Chip drivers whose labels name CPU package or die temperatures, with the label
// prefixes that do (Documentation/hwmon/coretemp.rst, k10temp.rst; zenpower follows k10temp).
struct DieLabels {
  std::string_view chip;
  std::array<std::string_view, 3> prefixes;
};

constexpr std::array<DieLabels, 3> dieLabels{{
    {"coretemp", {"Package id ", "", ""}},
    {"k10temp", {"Tctl", "Tdie", "Tccd"}},
    {"zenpower", {"Tctl", "Tdie", "Tccd"}},
}};

constexpr std::array<std::string_view, 2> storageChips{"nvme", "drivetemp"};

bool isDieSensor(std::string_view chip, std::string_view label) {
  return std::ranges::any_of(dieLabels, [&](const DieLabels& entry) {
    return entry.chip == chip && std::ranges::any_of(entry.prefixes, [&](std::string_view prefix) {
             return !prefix.empty() && label.starts_with(prefix);
           });
  });
}

}  // namespace

std::string hwmonSampleName(std::string_view chip, std::optional<std::string_view> label,
                            int index) {
  const std::string text =
      label && !label->empty() ? std::string(*label) : "temp" + std::to_string(index);
  std::string name;
  if (isDieSensor(chip, text)) {
    name = "tdie ";
  } else if (std::ranges::find(storageChips, chip) != storageChips.end()) {
    name = "NAND ";
  }
  name.append(chip);
  name += ' ';
  name += text;
  return name;
}

std::string batterySampleName(std::string_view supply) {
  return "gas gauge battery " + std::string(supply);
}

}  // namespace vantorel::sensors::linux_backend
