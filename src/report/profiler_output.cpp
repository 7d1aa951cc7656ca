#include "report/profiler_output.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <plist/plist.h>

#include "report/profiler_text.hpp"

namespace vantorel::report {
namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(node); }
};
using PlistTree = std::unique_ptr<void, PlistFree>;

std::optional<std::string_view> textOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) {
    return std::nullopt;
  }
  return std::string_view(text, static_cast<std::size_t>(length));
}

// The trimmed text of a string node; absent for a missing node, any other kind of
// value and a text that is all white space.
std::optional<std::string_view> cleanTextOf(plist_t node) {
  const auto text = textOf(node);
  return text ? cleanText(*text) : std::nullopt;
}

bool cleanTextIs(plist_t node, std::string_view expected) {
  return cleanTextOf(node) == expected;
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) {
    return std::nullopt;
  }
  return std::string(*text);
}

plist_t member(plist_t dictionary, const char* key) {
  return plist_dict_get_item(dictionary, key);
}

bool isDictionary(plist_t node) {
  return node != nullptr && plist_get_node_type(node) == PLIST_DICT;
}

// Calls `visit` with each element of an array in order until it returns false; false
// when it was stopped. Walks with an iterator: libplist finds an element by index by
// counting from the first one.
template <class Visit>
bool eachElement(plist_t array, Visit visit) {
  plist_array_iter iter = nullptr;
  plist_array_new_iter(array, &iter);
  const std::unique_ptr<void, void (*)(void*)> owned(iter, std::free);
  if (iter == nullptr) {
    return true;
  }
  for (;;) {
    plist_t element = nullptr;
    plist_array_next_item(array, iter, &element);
    if (element == nullptr) {
      return true;
    }
    if (!visit(element)) {
      return false;
    }
  }
}

// An array every element of which is a dictionary. Anything else, including an array
// with a single element of another kind, reads as the empty list.
class DictionaryList {
 public:
  explicit DictionaryList(plist_t node) {
    if (node != nullptr && plist_get_node_type(node) == PLIST_ARRAY &&
        eachElement(node, [](plist_t element) { return isDictionary(element); })) {
      array_ = node;
    }
  }

  bool empty() const { return first() == nullptr; }
  plist_t first() const { return array_ == nullptr ? nullptr : plist_array_get_item(array_, 0); }

  // Calls `visit` with each dictionary until it returns false.
  template <class Visit>
  void each(Visit visit) const {
    if (array_ != nullptr) {
      eachElement(array_, visit);
    }
  }

 private:
  plist_t array_ = nullptr;
};

// A property-list number as a signed 64-bit integer. libplist keeps every integer as
// 64 unsigned bits, negative ones in two's complement, so the bits are reinterpreted.
// A real counts only when it is a whole number in range; a boolean is not a number.
std::optional<std::int64_t> integerOf(plist_t node) {
  if (node == nullptr) {
    return std::nullopt;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
      std::uint64_t bits = 0;
      plist_get_uint_val(node, &bits);
      return static_cast<std::int64_t>(bits);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      constexpr double limit = 9223372036854775808.0;  // 2^63, exact in a double
      if (std::isfinite(value) && std::trunc(value) == value && value >= -limit && value < limit) {
        return static_cast<std::int64_t>(value);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

void readHardwareItem(HardwareReport& report, plist_t entry) {
  report.modelName = owned(cleanTextOf(member(entry, "machine_name")));
  report.modelIdentifier = owned(cleanTextOf(member(entry, "machine_model")));
  report.modelNumber = owned(cleanTextOf(member(entry, "model_number")));
  report.chip = owned(cleanTextOf(member(entry, "chip_type")));
  const auto status = cleanTextOf(member(entry, "activation_lock_status"));
  if (status == "activation_lock_enabled") {
    report.activationLock = true;
  } else if (status == "activation_lock_disabled") {
    report.activationLock = false;
  }
}

Display readDisplay(plist_t entry) {
  static constexpr std::string_view typePrefix = "spdisplays_";
  Display display;
  if (const auto type = cleanTextOf(member(entry, "spdisplays_display_type"))) {
    std::string_view kind = *type;
    if (kind.starts_with(typePrefix)) {
      kind.remove_prefix(typePrefix.size());
    }
    display.kind = std::string(kind);
  }
  display.builtIn =
      cleanTextIs(member(entry, "spdisplays_connection_type"), "spdisplays_internal") ||
      (display.kind && display.kind->starts_with("built-in"));
  display.name = owned(cleanTextOf(member(entry, "_name"))).value_or(std::string());
  display.pixels = owned(cleanTextOf(member(entry, "_spdisplays_pixels")));
  return display;
}

void readDisplaysItems(HardwareReport& report, const DictionaryList& entries) {
  entries.each([&](plist_t entry) {
    // The first graphics processor that states a positive core count decides.
    if (!report.gpuCores && cleanTextIs(member(entry, "sppci_device_type"), "spdisplays_gpu")) {
      if (const auto cores = cleanTextOf(member(entry, "sppci_cores"))) {
        const auto count = parseDecimalInteger(*cores);
        if (count && *count > 0) {
          report.gpuCores = count;
        }
      }
    }
    DictionaryList(member(entry, "spdisplays_ndrvs")).each([&](plist_t display) {
      report.displays.push_back(readDisplay(display));
      return true;
    });
    return true;
  });
}

Drive readDrive(plist_t entry) {
  Drive drive;
  drive.bytes = integerOf(member(entry, "size_in_bytes"));
  if (drive.bytes && *drive.bytes < 1) {
    drive.bytes.reset();
  }
  auto model = cleanTextOf(member(entry, "device_model"));
  if (!model) {
    model = cleanTextOf(member(entry, "_name"));
  }
  drive.model = std::string(model.value_or(std::string_view()));
  drive.smart = owned(cleanTextOf(member(entry, "smart_status")));
  drive.builtIn = cleanTextIs(member(entry, "detachable_drive"), "no") &&
                  !cleanTextIs(member(entry, "removable_media"), "yes");
  return drive;
}

void readNVMeItems(HardwareReport& report, const DictionaryList& controllers) {
  controllers.each([&](plist_t controller) {
    DictionaryList(member(controller, "_items")).each([&](plist_t drive) {
      report.drives.push_back(readDrive(drive));
      return true;
    });
    return true;
  });
}

void readAirPortItems(HardwareReport& report, const DictionaryList& entries) {
  bool decided = false;
  entries.each([&](plist_t entry) {
    DictionaryList(member(entry, "spairport_airport_interfaces")).each([&](plist_t interface) {
      // Only the first interface that lists its modes is looked at, even when it
      // supports no standard worth naming.
      if (const auto modes = cleanTextOf(member(interface, "spairport_supported_phymodes"))) {
        report.wifiStandard = owned(newestWifiStandard(*modes));
        decided = true;
      }
      return !decided;
    });
    return !decided;
  });
}

void readPowerItems(HardwareReport& report, const DictionaryList& entries) {
  entries.each([&](plist_t entry) {
    const plist_t health = member(entry, "sppower_battery_health_info");
    if (!isDictionary(health)) {
      return true;
    }
    const auto condition = cleanTextOf(member(health, "sppower_battery_health"));
    if (!condition) {
      return true;
    }
    report.batteryCondition = std::string(*condition);
    report.batteryConditionReadAt = report.readAt;
    return false;
  });
}

void readSection(HardwareReport& report, plist_t section) {
  const DictionaryList entries(member(section, "_items"));
  // The data type is compared as written, without trimming.
  const auto dataType = textOf(member(section, "_dataType"));
  if (!dataType) {
    return;
  }
  if (*dataType == "SPHardwareDataType") {
    if (!entries.empty()) {
      readHardwareItem(report, entries.first());
    }
  } else if (*dataType == "SPDisplaysDataType") {
    readDisplaysItems(report, entries);
  } else if (*dataType == "SPNVMeDataType") {
    readNVMeItems(report, entries);
  } else if (*dataType == "SPAirPortDataType") {
    readAirPortItems(report, entries);
  } else if (*dataType == "SPPowerDataType") {
    readPowerItems(report, entries);
  }
}

}  // namespace

HardwareReport parseProfilerOutput(std::string_view output,
                                   std::chrono::system_clock::time_point readAt) {
  HardwareReport report;
  report.readAt = readAt;
  // The reader takes a 32-bit length; a longer buffer would be read cut short.
  if (output.empty() || output.size() > std::numeric_limits<std::uint32_t>::max()) {
    return report;
  }
  plist_t root = nullptr;
  plist_from_memory(output.data(), static_cast<std::uint32_t>(output.size()), &root);
  const PlistTree tree(root);
  DictionaryList(root).each([&](plist_t section) {
    readSection(report, section);
    return true;
  });
  return report;
}

}  // namespace vantorel::report
