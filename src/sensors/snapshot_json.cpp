/*
 * Converts a MacSensors value to its JSON text and back. Encoding first checks that every
 * temperature is finite and that the date can be written, and only then builds the document.
 * Decoding parses the text into a tree and pulls members out through the read helpers, whose
 * results separate an absent member from one of the wrong type; the first wrong type ends the
 * decoding without a result. The version is read before the temperatures are assigned, because it
 * decides what "cpuCelsius" means.
 */
#include "sensors/snapshot_json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "text/internet_date_time.hpp"

namespace vantorel::sensors {
namespace {

using nlohmann::json;
using std::chrono::system_clock;

// A member read by the decoder: missing and null both mean "no value"; a value of
// the wrong type poisons the whole document.
template <class T>
struct Read {
  // Stays true for an absent member, so callers test this first and then pass the value on as it
  // is, empty or not.
  bool ok = true;
  std::optional<T> value;
};

// The pointer leads into the object itself, so it is valid only while the document lives
// unchanged.
const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

Read<double> readNumber(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr) {
    return {};
  }
  // Holds for integers as well as floating-point numbers, so 52 is read as 52.0, while the string
  // "52" is a type error.
  if (!value->is_number()) {
    return {.ok = false};
  }
  return {.value = value->get<double>()};
}

// Integers may be written as 3 or, by some writers, as 3.0; a fraction or a value
// outside the 64-bit range is a type error.
std::optional<std::int64_t> asInteger(const json& value) {
  // The library counts unsigned numbers as integers too, and its parser stores 3 as unsigned and
  // -3 as signed. The second test leaves the unsigned ones to the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Compared while still unsigned: 9223372036854775808 would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is included because -2^63 fits, the upper one is not. 3.0 gives 3, 3.5 fails
    // the trunc test, and 1e300 is whole but fails the range. The checks must precede the cast,
    // which is undefined for values that do not fit.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -limit && d < limit) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

Read<std::int64_t> readInteger(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr) {
    return {};
  }
  const auto integer = asInteger(*value);
  if (!integer) {
    return {.ok = false};
  }
  return {.value = integer};
}

Read<std::vector<std::int64_t>> readIntegerList(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr) {
    return {};
  }
  if (!value->is_array()) {
    return {.ok = false};
  }
  std::vector<std::int64_t> list;
  list.reserve(value->size());
  for (const json& element : *value) {
    const auto integer = asInteger(element);
    // One bad element rejects the whole list. A null inside the array counts as bad, although a
    // null in place of the array means no value.
    if (!integer) {
      return {.ok = false};
    }
    list.push_back(*integer);
  }
  return {.value = std::move(list)};
}

bool allFinite(const MacSensors& s) {
  for (const auto& t : {s.cpuCelsius, s.cpuAverageCelsius, s.gpuCelsius, s.chipCelsius,
                        s.batteryCelsius, s.ssdCelsius}) {
    // JSON has no NaN or infinity; the library would write null, which the decoder takes for an
    // absent temperature.
    if (t && !std::isfinite(*t)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> formatInternetDate(system_clock::time_point date) {
  std::string text;
  if (!text::appendInternetDateTime(text, date)) {
    return std::nullopt;
  }
  return text;
}

std::optional<system_clock::time_point> parseInternetDate(std::string_view text) {
  // Fractions are refused, matching the whole seconds that the encoder writes.
  return text::parseInternetDateTime(text, /*allowFraction=*/false);
}

std::optional<std::string> encodeSnapshot(const MacSensors& sensors) {
  if (!allFinite(sensors)) {
    return std::nullopt;
  }
  const auto date = formatInternetDate(sensors.date);
  if (!date) {
    return std::nullopt;
  }
  // nlohmann's default object keeps its members sorted by byte order of the names,
  // which is exactly the member order of the form.
  json document = json::object();
  document["version"] = sensors.version;
  document["date"] = *date;
  document["fanRPM"] = sensors.fanRPM;
  const auto put = [&](const char* name, const std::optional<double>& value) {
    if (value) {
      document[name] = *value;
    }
  };
  put("cpuCelsius", sensors.cpuCelsius);
  put("cpuAverageCelsius", sensors.cpuAverageCelsius);
  put("gpuCelsius", sensors.gpuCelsius);
  put("chipCelsius", sensors.chipCelsius);
  put("batteryCelsius", sensors.batteryCelsius);
  put("ssdCelsius", sensors.ssdCelsius);
  return document.dump();
}

std::optional<MacSensors> decodeSnapshot(std::string_view text) {
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error yields a discarded value, which is not an object either,
  // so this one test covers malformed text too.
  if (!document.is_object()) {
    return std::nullopt;
  }
  MacSensors result;

  const auto sourceVersion = readInteger(document, "version");
  if (!sourceVersion.ok) {
    return std::nullopt;
  }

  const json* date = member(document, "date");
  if (date == nullptr || !date->is_string()) {
    return std::nullopt;
  }
  const auto parsedDate = parseInternetDate(date->get_ref<const std::string&>());
  if (!parsedDate) {
    return std::nullopt;
  }
  result.date = *parsedDate;

  const auto heldCpu = readNumber(document, "cpuCelsius");
  const auto cpuAverage = readNumber(document, "cpuAverageCelsius");
  const auto gpu = readNumber(document, "gpuCelsius");
  if (!heldCpu.ok || !cpuAverage.ok || !gpu.ok) {
    return std::nullopt;
  }
  result.cpuAverageCelsius = cpuAverage.value;
  result.gpuCelsius = gpu.value;

  // Version 1 had no separate chip member: what it called the CPU was the chip die.
  const bool versionOne = !sourceVersion.value || *sourceVersion.value < 2;
  // A version 1 document with "cpuCelsius" 61.5 gives a chip temperature of 61.5 and no CPU
  // temperature. A "chipCelsius" in it is not read, so even a wrong type there does no harm.
  if (versionOne) {
    result.chipCelsius = heldCpu.value;
  } else {
    const auto chip = readNumber(document, "chipCelsius");
    if (!chip.ok) {
      return std::nullopt;
    }
    result.cpuCelsius = heldCpu.value;
    result.chipCelsius = chip.value;
  }

  const auto battery = readNumber(document, "batteryCelsius");
  const auto ssd = readNumber(document, "ssdCelsius");
  auto fans = readIntegerList(document, "fanRPM");
  if (!battery.ok || !ssd.ok || !fans.ok) {
    return std::nullopt;
  }
  result.batteryCelsius = battery.value;
  result.ssdCelsius = ssd.value;
  // An absent list becomes an empty one, which the encoder writes as [].
  result.fanRPM = std::move(fans.value).value_or(std::vector<std::int64_t>{});
  // Set whatever the source said, since the members now carry their version 2 meaning.
  result.version = 2;
  return result;
}

}  // namespace vantorel::sensors
