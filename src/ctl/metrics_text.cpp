/*
 * Renders one sensor snapshot as Prometheus text by appending to a single string, family after
 * family. The optional temperatures go through appendGauge, which writes neither header nor sample
 * for an absent value, while the fans share one header followed by a labelled sample each. Nothing
 * here does I/O or reports a failure, so an empty result only means that there was nothing to
 * show.
 */
#include "ctl/metrics_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vantorel::ctl {
namespace {

// The format's own spelling of the values Go's strconv reads: "NaN", "+Inf", "-Inf";
// every finite value in the shortest text that reads back as the same double.
void appendValue(std::string& text, double value) {
  if (std::isnan(value)) {
    text += "NaN";
    return;
  }
  if (std::isinf(value)) {
    text += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  // The shortest text of a double has at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room. to_chars writes no terminating NUL, hence the append by
  // length.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  text.append(buffer.data(), result.ptr);
}

void appendHeader(std::string& text, std::string_view name, std::string_view help) {
  text += "# HELP ";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE ";
  text += name;
  text += " gauge\n";
}

void appendGauge(std::string& text, std::string_view name, std::string_view help,
                 const std::optional<double>& value) {
  if (!value) {
    return;
  }
  appendHeader(text, name, help);
  text += name;
  text += ' ';
  appendValue(text, *value);
  text += '\n';
}

}  // namespace

std::string metricsText(const sensors::MacSensors& sensors) {
  std::string text;
  appendGauge(text, "vantorel_sensors_chip_celsius",
              "Hottest chip-die temperature in degrees Celsius.", sensors.chipCelsius);
  appendGauge(text, "vantorel_sensors_ssd_celsius",
              "Hottest solid-state drive temperature in degrees Celsius.", sensors.ssdCelsius);
  appendGauge(text, "vantorel_sensors_battery_celsius", "Battery temperature in degrees Celsius.",
              sensors.batteryCelsius);
  // Returning before the header keeps a snapshot without fans from declaring a family that has no
  // samples.
  if (sensors.fanRPM.empty()) {
    return text;
  }
  constexpr std::string_view fanName = "vantorel_sensors_fan_rpm";
  appendHeader(text, fanName, "Fan speed in revolutions per minute, by fan number from 1.");
  for (std::size_t index = 0; index < sensors.fanRPM.size(); ++index) {
    text += fanName;
    text += "{fan=\"";
    text += std::to_string(index + 1);
    text += "\"} ";
    text += std::to_string(sensors.fanRPM[index]);
    text += '\n';
  }
  return text;
}

}  // namespace vantorel::ctl
