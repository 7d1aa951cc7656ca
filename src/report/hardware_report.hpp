#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::report {

// One display attached to a graphics device, as the profiler lists it.
struct Display {
  // Empty when the profiler gives no name.
  std::string name;
  // A built-in panel rather than an attached monitor.
  bool builtIn = false;
  // The profiler's display type without its "spdisplays_" prefix; may be the empty
  // text when the type is exactly that prefix.
  std::optional<std::string> kind;
  // The pixel size text as the profiler writes it ("3024 x 1964"), trimmed.
  std::optional<std::string> pixels;

  friend bool operator==(const Display&, const Display&) = default;
};

// One NVMe drive.
struct Drive {
  // Empty when the profiler gives neither a model nor a name.
  std::string model;
  // Capacity; at least 1 when present.
  std::optional<std::int64_t> bytes;
  // The SMART status text ("Verified"), trimmed.
  std::optional<std::string> smart;
  // Marked neither detachable nor removable.
  bool builtIn = false;

  friend bool operator==(const Drive&, const Drive&) = default;
};

// The hardware facts of one profiler run. Every optional text is trimmed and never
// empty (a display's `kind` aside); absent means the profiler did not state the fact.
// Equality compares every field in declaration order, times exactly, lists in order.
struct HardwareReport {
  // When the profiler output was obtained.
  std::chrono::system_clock::time_point readAt{};
  std::optional<std::string> modelName;
  std::optional<std::string> modelIdentifier;
  std::optional<std::string> modelNumber;
  std::optional<std::string> chip;
  // At least 1 when present.
  std::optional<std::int64_t> gpuCores;
  std::vector<Display> displays;
  std::vector<Drive> drives;
  // "be", "ax", "ac" or "n".
  std::optional<std::string> wifiStandard;
  // true: enabled; false: disabled; absent: no recognised state.
  std::optional<bool> activationLock;
  std::optional<std::string> batteryCondition;
  // Present exactly when `batteryCondition` is, and then equal to `readAt`.
  std::optional<std::chrono::system_clock::time_point> batteryConditionReadAt;

  friend bool operator==(const HardwareReport&, const HardwareReport&) = default;
};

}  // namespace vantorel::report
