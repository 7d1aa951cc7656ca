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
// applesmc names the SMC's keys; the embedded controllers label their CPU sensor "CPU").
// A new driver is one more row.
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
  std::string lowerChip(chip);
  std::ranges::transform(lowerChip, lowerChip.begin(), asciiLower);
  const bool storage = std::ranges::find(storageChips, lowerChip) != storageChips.end();
  const bool hasPrimary = std::ranges::any_of(inputs, [&](const TemperatureLabel& input) {
    return matchesAny(lowerChip, given(input.label), RuleScope::always);
  });

  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (const auto& input : inputs) {
    const auto label = given(input.label);
    const bool die = matchesAny(lowerChip, label, RuleScope::always) ||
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

std::string batterySampleName(std::string_view supply) {
  return "gas gauge battery " + std::string(supply);
}

std::string udisksSampleName(std::string_view model) {
  return "NAND udisks " + std::string(model);
}

}  // namespace vantorel::sensors::linux_backend
