#include "sensors/linux/sample_naming.hpp"

#include <algorithm>
#include <array>

namespace vantorel::sensors::linux_backend {
namespace {

// How a rule looks at a sensor's label.
enum class LabelMatch : unsigned char {
  prefix,      // the label starts with `text`
  numbered,    // the label is `text` followed by a decimal number ("Core 12")
  word,        // the label is `text`, or `text` followed by a blank and more ("CPU", "CPU temp")
  unlabelled,  // the sensor has no label
  any,         // every sensor of the chip
  smcKey,      // a four-letter SMC key: `text` with '#' for any digit, last letter in either case
  prefixAnyCase,  // the label, in ASCII lower case, starts with `text` (itself lower case)
  exactAnyCase,   // the label, in ASCII lower case, is `text` (itself lower case)
};

// Whether a rule holds on its own, or only on a chip where no `always` rule of the same
// driver names a sensor (coretemp's per-core sensors stand in for a missing package sensor).
enum class RuleScope : unsigned char { always, withoutPrimary };

struct DieSensorRule {
  std::string_view chip;
  LabelMatch match;
  std::string_view text;
  RuleScope scope = RuleScope::always;
};

// The sensors that measure the CPU package or die, per driver as kernels publish them
// (Documentation/hwmon/coretemp.rst, k10temp.rst, k8temp.rst; zenpower follows k10temp;
// applesmc names the SMC's keys; the embedded controllers label their CPU sensor "CPU";
// the ARM server and Amlogic drivers label their SoC sensor). A new driver is one more
// row; chips named after a thermal zone of the die are dieThermalNames below.
constexpr std::array dieSensorRules{
    DieSensorRule{"coretemp", LabelMatch::numbered, "Package id "},
    // Kernels before 3.x called the package sensor by its physical package id.
    DieSensorRule{"coretemp", LabelMatch::numbered, "Physical id "},
    // Core 2, Atom and Nehalem parts have per-core sensors and no package sensor.
    DieSensorRule{"coretemp", LabelMatch::numbered, "Core ", RuleScope::withoutPrimary},
    DieSensorRule{"k10temp", LabelMatch::prefix, "Tctl"},
    DieSensorRule{"k10temp", LabelMatch::prefix, "Tdie"},
    DieSensorRule{"k10temp", LabelMatch::prefix, "Tccd"},
    // Kernels before 5.6, and every kernel on pre-Zen parts, leave k10temp's one sensor
    // unlabelled.
    DieSensorRule{"k10temp", LabelMatch::unlabelled, ""},
    DieSensorRule{"zenpower", LabelMatch::prefix, "Tctl"},
    DieSensorRule{"zenpower", LabelMatch::prefix, "Tdie"},
    DieSensorRule{"zenpower", LabelMatch::prefix, "Tccd"},
    DieSensorRule{"k8temp", LabelMatch::any, ""},
    // CPU die, diode and core keys; not TC0P (proximity), TC0H (heatsink) or TCGC (GPU).
    DieSensorRule{"applesmc", LabelMatch::smcKey, "TC0D"},
    DieSensorRule{"applesmc", LabelMatch::smcKey, "TC0E"},
    DieSensorRule{"applesmc", LabelMatch::smcKey, "TC0F"},
    DieSensorRule{"applesmc", LabelMatch::smcKey, "TCXC"},
    DieSensorRule{"applesmc", LabelMatch::smcKey, "TC#C"},
    DieSensorRule{"dell_smm", LabelMatch::word, "CPU"},
    DieSensorRule{"thinkpad", LabelMatch::word, "CPU"},
    DieSensorRule{"asus_wmi_sensors", LabelMatch::word, "CPU"},
    DieSensorRule{"asusec", LabelMatch::word, "CPU"},
    DieSensorRule{"system76_acpi", LabelMatch::word, "CPU"},
    // APM X-Gene's "SoC Temperature", Ampere Altra's "SoC Temp 000".
    DieSensorRule{"apm_xgene", LabelMatch::prefixAnyCase, "soc temp"},
    DieSensorRule{"altra_hwmon", LabelMatch::prefixAnyCase, "soc temp"},
    // Amlogic boards' SCP firmware names the SoC's sensor after its thermal zone.
    DieSensorRule{"scpi_sensors", LabelMatch::exactAnyCase, "aml_thermal"},
};

// Thermal zones of the CPU or SoC die, as device trees and the NVIDIA kernels name them, in
// lower case with '_' for '-': '#' stands for a decimal number, '*' for a number or
// nothing. Not the die: gpu_thermal, ddr_thermal, center_thermal (an RK3588's middle of
// the die, between GPU and NPU), npu/nna/vpu/ve/iva/dspeve/adsp/cam/modem/mem_thermal,
// skin_temp_thermal, PMIC and board zones.
constexpr std::array<std::string_view, 13> dieThermalNames{
    "cpu_thermal",
    "soc_thermal",
    "package_thermal",
    "bcm2835_thermal",
    "cpu#_thermal",
    "cpu#_#_thermal",
    "cpu_big*_thermal",
    "cpu_little*_thermal",
    "bigcore*_thermal",
    "littlecore*_thermal",
    "cluster#_thermal",
    // Older NVIDIA kernels: "CPU-therm".
    "cpu_therm",
    // The Rockchip 4.4 kernels' hwmon chip for the CPU zone.
    "cpu",
};

constexpr std::array<std::string_view, 2> storageChips{"nvme", "drivetemp"};

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool smcKeyMatches(std::string_view pattern, std::string_view key) {
  if (key.size() != pattern.size() || pattern.empty()) {
    return false;
  }
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '#' ? !isDigit(key[i]) : pattern[i] != key[i]) {
      return false;
    }
  }
  return asciiLower(pattern.back()) == asciiLower(key.back());
}

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), asciiLower);
  return lower;
}

// `name` (lower case, '_' for '-') against one of dieThermalNames.
bool thermalNameMatches(std::string_view pattern, std::string_view name) {
  std::size_t at = 0;
  for (const char p : pattern) {
    if (p == '#' || p == '*') {
      const std::size_t start = at;
      while (at < name.size() && isDigit(name[at])) {
        ++at;
      }
      if (p == '#' && at == start) {
        return false;
      }
    } else if (at == name.size() || name[at++] != p) {
      return false;
    }
  }
  return at == name.size();
}

bool labelMatches(const DieSensorRule& rule, std::optional<std::string_view> label) {
  switch (rule.match) {
    case LabelMatch::prefix:
      return label && label->starts_with(rule.text);
    case LabelMatch::numbered:
      return label && label->size() > rule.text.size() && label->starts_with(rule.text) &&
             std::ranges::all_of(label->substr(rule.text.size()), isDigit);
    case LabelMatch::word:
      return label && label->starts_with(rule.text) &&
             (label->size() == rule.text.size() || (*label)[rule.text.size()] == ' ');
    case LabelMatch::unlabelled:
      return !label;
    case LabelMatch::any:
      return true;
    case LabelMatch::smcKey:
      return label && smcKeyMatches(rule.text, *label);
    case LabelMatch::prefixAnyCase:
      return label && lowercase(*label).starts_with(rule.text);
    case LabelMatch::exactAnyCase:
      return label && lowercase(*label) == rule.text;
  }
  return false;
}

// An empty label says no more than none.
std::optional<std::string_view> given(std::optional<std::string_view> label) {
  return label && !label->empty() ? label : std::nullopt;
}

bool matchesAny(std::string_view chip, std::optional<std::string_view> label, RuleScope scope) {
  return std::ranges::any_of(dieSensorRules, [&](const DieSensorRule& rule) {
    return rule.scope == scope && rule.chip == chip && labelMatches(rule, label);
  });
}

}  // namespace

std::vector<std::string> hwmonSampleNames(std::string_view chip,
                                          std::span<const TemperatureLabel> inputs) {
  const std::string lowerChip = lowercase(chip);
  const bool dieChip = isDieThermalName(chip);
  const bool storage = std::ranges::find(storageChips, lowerChip) != storageChips.end();
  const bool hasPrimary = std::ranges::any_of(inputs, [&](const TemperatureLabel& input) {
    return matchesAny(lowerChip, given(input.label), RuleScope::always);
  });

  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (const auto& input : inputs) {
    const auto label = given(input.label);
    const bool die = dieChip || matchesAny(lowerChip, label, RuleScope::always) ||
                     (!hasPrimary && matchesAny(lowerChip, label, RuleScope::withoutPrimary));
    std::string name = die ? "tdie " : storage ? "NAND " : "";
    name.append(chip);
    name += ' ';
    if (label) {
      name.append(*label);
    } else {
      name += "temp" + std::to_string(input.index);
    }
    names.push_back(std::move(name));
  }
  return names;
}

bool isDieThermalName(std::string_view name) {
  std::string spelled = lowercase(name);
  std::ranges::replace(spelled, '-', '_');
  return std::ranges::any_of(dieThermalNames, [&](std::string_view pattern) {
    return thermalNameMatches(pattern, spelled);
  });
}

std::string thermalZoneSampleName(std::string_view type) {
  return "tdie " + std::string(type);
}

bool namesChipSample(std::string_view name) {
  return lowercase(name).find("tdie") != std::string::npos;
}

std::string batterySampleName(std::string_view supply) {
  return "gas gauge battery " + std::string(supply);
}

std::string udisksSampleName(std::string_view model) {
  return "NAND udisks " + std::string(model);
}

}  // namespace vantorel::sensors::linux_backend
