/*
 * Checks the exact text that metricsText makes of a set of sensor values. One table varies which
 * values are present, the other keeps to the chip gauge and varies its number. Both put the
 * expected text together from shared header constants followed by sample lines, and compare it
 * whole, so the wording, the order of the families and each newline count.
 */
#include "ctl/metrics_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vantorel::ctl {
namespace {

using sensors::MacSensors;

// Each header ends in a newline, so a sample line can be appended directly.
constexpr const char* chipHeader =
    "# HELP vantorel_sensors_chip_celsius Hottest chip-die temperature in degrees Celsius.\n"
    "# TYPE vantorel_sensors_chip_celsius gauge\n";
constexpr const char* ssdHeader =
    "# HELP vantorel_sensors_ssd_celsius Hottest solid-state drive temperature in degrees "
    "Celsius.\n"
    "# TYPE vantorel_sensors_ssd_celsius gauge\n";
constexpr const char* batteryHeader =
    "# HELP vantorel_sensors_battery_celsius Battery temperature in degrees Celsius.\n"
    "# TYPE vantorel_sensors_battery_celsius gauge\n";
// Fans share one header, however many there are; the label tells their samples apart.
constexpr const char* fanHeader =
    "# HELP vantorel_sensors_fan_rpm Fan speed in revolutions per minute, by fan number from "
    "1.\n"
    "# TYPE vantorel_sensors_fan_rpm gauge\n";

// The output goes chip, SSD, battery, fans. The initialisers name the battery before the SSD
// because designated initialisers must follow the order of the struct's members. A fan at 0 is a
// reading and gets its line; an empty fan list gets no header either.
TEST(MetricsText, WritesEveryPresentValueAndLeavesOutTheAbsent) {
  const struct {
    const char* label;
    MacSensors sensors;
    std::string expected;
  } cases[] = {
      {"nothing at all", {}, ""},
      {"every gauge and three fans",
       {.chipCelsius = 52.3, .batteryCelsius = 29.8, .ssdCelsius = 41.9, .fanRPM = {2379, 0, 12}},
       std::string(chipHeader) + "vantorel_sensors_chip_celsius 52.3\n" + ssdHeader +
           "vantorel_sensors_ssd_celsius 41.9\n" + batteryHeader +
           "vantorel_sensors_battery_celsius 29.8\n" + fanHeader +
           "vantorel_sensors_fan_rpm{fan=\"1\"} 2379\n"
           "vantorel_sensors_fan_rpm{fan=\"2\"} 0\n"
           "vantorel_sensors_fan_rpm{fan=\"3\"} 12\n"},
      {"only the SSD: no other family, not even its header",
       {.ssdCelsius = 38.5},
       std::string(ssdHeader) + "vantorel_sensors_ssd_celsius 38.5\n"},
      {"only fans, numbered from 1 past nine",
       {.fanRPM = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
       std::string(fanHeader) +
           "vantorel_sensors_fan_rpm{fan=\"1\"} 1\nvantorel_sensors_fan_rpm{fan=\"2\"} 2\n"
           "vantorel_sensors_fan_rpm{fan=\"3\"} 3\nvantorel_sensors_fan_rpm{fan=\"4\"} 4\n"
           "vantorel_sensors_fan_rpm{fan=\"5\"} 5\nvantorel_sensors_fan_rpm{fan=\"6\"} 6\n"
           "vantorel_sensors_fan_rpm{fan=\"7\"} 7\nvantorel_sensors_fan_rpm{fan=\"8\"} 8\n"
           "vantorel_sensors_fan_rpm{fan=\"9\"} 9\nvantorel_sensors_fan_rpm{fan=\"10\"} 10\n"},
      {"the values the gauges do not carry stay out",
       {.cpuCelsius = 70, .cpuAverageCelsius = 65, .gpuCelsius = 60},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(metricsText(c.sensors), c.expected);
  }
}

// As the snapshot holds them: one decimal is not turned into 52.299999999999997, a whole
// degree is not padded, and zero and negative temperatures are readings like any other.
TEST(MetricsText, WritesValuesInTheirShortestExactForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Covers the switch to an exponent at 1e21 and the values without digits, where positive
  // infinity carries its sign.
  const struct {
    double celsius;
    const char* text;
  } cases[] = {
      {52.3, "52.3"},   {45.0, "45"},    {0.0, "0"},   {-5.5, "-5.5"},     {0.1, "0.1"},
      {129.9, "129.9"}, {1e21, "1e+21"}, {nan, "NaN"}, {infinity, "+Inf"}, {-infinity, "-Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared as text, since NaN is not equal even to itself as a number.
    EXPECT_EQ(metricsText({.chipCelsius = c.celsius}),
              std::string(chipHeader) + "vantorel_sensors_chip_celsius " + c.text + "\n");
  }
}

}  // namespace
}  // namespace vantorel::ctl
