/*
 * Converts a hardware report to compact JSON text and back. encodeReport leaves out optional
 * members that are unset. decodeReport parses without exceptions and passes one Reader through all
 * the member conversions: a mistyped member, or a required one that is missing, clears the
 * reader's flag, decoding carries on with filler values, and the flag is tested once at the end.
 * Both directions must agree on the member names and on which members are required.
 */
#include "report/report_coding.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "report/instant_text.hpp"

namespace vantorel::report {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using std::chrono::system_clock;

// An unset value leaves no member at all instead of a null; the decoder treats the two alike.
template <class T>
void putOptional(ordered_json& object, const char* key, const std::optional<T>& value) {
  if (value) {
    object[key] = *value;
  }
}

// The name and builtIn members are written unconditionally because decodeDisplay requires them.
ordered_json encodeDisplay(const Display& display) {
  ordered_json object = ordered_json::object();
  object["name"] = display.name;
  object["builtIn"] = display.builtIn;
  putOptional(object, "kind", display.kind);
  putOptional(object, "pixels", display.pixels);
  return object;
}

ordered_json encodeDrive(const Drive& drive) {
  ordered_json object = ordered_json::object();
  object["model"] = drive.model;
  putOptional(object, "bytes", drive.bytes);
  putOptional(object, "smart", drive.smart);
  object["builtIn"] = drive.builtIn;
  return object;
}

// Decoding walks the document with a flag that the first mistyped or missing member
// clears; the record is only returned when it stays set.
class Reader {
 public:
  bool ok() const { return ok_; }

  void fail() { ok_ = false; }

  // A member that must be there; null counts as missing.
  const json* required(const json& object, const char* key) {
    const json* value = find(object, key);
    if (value == nullptr) {
      fail();
    }
    return value;
  }

  // Leaves the flag alone, which suits optional members. The pointer leads into the document and
  // is valid only while that document lives.
  static const json* find(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
      return nullptr;
    }
    return &*it;
  }

  // A null pointer does not clear the flag here: for an optional member absence is no error, and
  // for a required one required has already called fail. The other conversions follow the same
  // rule.
  std::optional<std::string> text(const json* value) {
    if (value == nullptr) {
      return std::nullopt;
    }
    if (!value->is_string()) {
      fail();
      return std::nullopt;
    }
    return value->get<std::string>();
  }

  std::optional<bool> boolean(const json* value) {
    if (value == nullptr) {
      return std::nullopt;
    }
    if (!value->is_boolean()) {
      fail();
      return std::nullopt;
    }
    return value->get<bool>();
  }

  // Integers may come as 3 or, from some writers, as 3.0; a fraction or a value
  // outside the signed 64-bit range is the wrong kind.
  std::optional<std::int64_t> integer(const json* value) {
    if (value == nullptr) {
      return std::nullopt;
    }
    // Tested first because is_number_integer is true for unsigned values as well.
    // 9223372036854775808 is held as unsigned, exceeds the signed maximum and drops to fail below
    // instead of wrapping to a negative number.
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(u);
      }
    } else if (value->is_number_integer()) {
      return value->get<std::int64_t>();
    } else if (value->is_number_float()) {
      const double d = value->get<double>();
      constexpr double limit = 9223372036854775808.0;  // 2^63, exact in a double
      // 3.0 gives 3, while 3.5 fails. The range has to be tested before the cast, which is
      // undefined for a double that does not fit.
      if (std::isfinite(d) && std::trunc(d) == d && d >= -limit && d < limit) {
        return static_cast<std::int64_t>(d);
      }
    }
    fail();
    return std::nullopt;
  }

  std::optional<system_clock::time_point> instant(const json* value) {
    const auto written = text(value);
    if (!written) {
      return std::nullopt;
    }
    auto parsed = parseInstant(*written);
    // For a value that is not a string, text has already cleared the flag; this covers a string
    // that does not parse as an instant.
    if (!parsed) {
      fail();
    }
    return parsed;
  }

  // Each element of a list must be an object that `decode` accepts.
  template <class T, class Decode>
  std::vector<T> list(const json* value, Decode decode) {
    std::vector<T> items;
    if (value == nullptr) {
      return items;
    }
    if (!value->is_array()) {
      fail();
      return items;
    }
    items.reserve(value->size());
    for (const json& element : *value) {
      if (!element.is_object()) {
        // The elements decoded so far are returned, but with the flag cleared decodeReport
        // discards the whole report.
        fail();
        return items;
      }
      items.push_back(decode(*this, element));
    }
    return items;
  }

 private:
  bool ok_ = true;
};

Display decodeDisplay(Reader& r, const json& object) {
  Display display;
  // The value_or fillers here and in decodeDrive do not reach the caller of decodeReport: whenever
  // one is used, the flag has been cleared.
  display.name = r.text(r.required(object, "name")).value_or("");
  display.builtIn = r.boolean(r.required(object, "builtIn")).value_or(false);
  display.kind = r.text(Reader::find(object, "kind"));
  display.pixels = r.text(Reader::find(object, "pixels"));
  return display;
}

Drive decodeDrive(Reader& r, const json& object) {
  Drive drive;
  drive.model = r.text(r.required(object, "model")).value_or("");
  drive.bytes = r.integer(Reader::find(object, "bytes"));
  drive.smart = r.text(Reader::find(object, "smart"));
  drive.builtIn = r.boolean(r.required(object, "builtIn")).value_or(false);
  return drive;
}

}  // namespace

std::string encodeReport(const HardwareReport& report) {
  ordered_json object = ordered_json::object();
  object["readAt"] = formatInstant(report.readAt);
  putOptional(object, "modelName", report.modelName);
  putOptional(object, "modelIdentifier", report.modelIdentifier);
  putOptional(object, "modelNumber", report.modelNumber);
  putOptional(object, "chip", report.chip);
  putOptional(object, "gpuCores", report.gpuCores);
  // Created as an array so that an empty list is written as [] and not as null, which the decoder
  // would count as missing.
  ordered_json displays = ordered_json::array();
  for (const Display& display : report.displays) {
    displays.push_back(encodeDisplay(display));
  }
  object["displays"] = std::move(displays);
  ordered_json drives = ordered_json::array();
  for (const Drive& drive : report.drives) {
    drives.push_back(encodeDrive(drive));
  }
  object["drives"] = std::move(drives);
  putOptional(object, "wifiStandard", report.wifiStandard);
  putOptional(object, "activationLock", report.activationLock);
  putOptional(object, "batteryCondition", report.batteryCondition);
  // Not left to putOptional, because the instant must first be formatted as text.
  if (report.batteryConditionReadAt) {
    object["batteryConditionReadAt"] = formatInstant(*report.batteryConditionReadAt);
  }
  // Profiler texts are not guaranteed to be valid UTF-8; replacing a bad byte beats
  // refusing to write the whole report.
  return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<HardwareReport> decodeReport(std::string_view text) {
  // Malformed input yields a discarded value instead of an exception. That value is not an object,
  // so the test below catches it together with valid JSON of another kind, such as a list.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    return std::nullopt;
  }
  Reader r;
  HardwareReport report;
  const auto readAt = r.instant(r.required(document, "readAt"));
  report.readAt = readAt.value_or(system_clock::time_point{});
  report.modelName = r.text(Reader::find(document, "modelName"));
  report.modelIdentifier = r.text(Reader::find(document, "modelIdentifier"));
  report.modelNumber = r.text(Reader::find(document, "modelNumber"));
  report.chip = r.text(Reader::find(document, "chip"));
  report.gpuCores = r.integer(Reader::find(document, "gpuCores"));
  report.displays = r.list<Display>(r.required(document, "displays"), decodeDisplay);
  report.drives = r.list<Drive>(r.required(document, "drives"), decodeDrive);
  report.wifiStandard = r.text(Reader::find(document, "wifiStandard"));
  report.activationLock = r.boolean(Reader::find(document, "activationLock"));
  report.batteryCondition = r.text(Reader::find(document, "batteryCondition"));
  report.batteryConditionReadAt = r.instant(Reader::find(document, "batteryConditionReadAt"));
  // Has to follow the last conversion, since any of them may clear the flag.
  if (!r.ok()) {
    return std::nullopt;
  }
  return report;
}

}  // namespace vantorel::report
