#pragma once

#include <string>

#include "sensors/mac_sensors.hpp"

namespace vantorel::ctl {

// The snapshot in Prometheus' text exposition format (version 0.0.4), as the node
// exporter's textfile collector reads it: the gauges vantorel_sensors_chip_celsius,
// vantorel_sensors_ssd_celsius and vantorel_sensors_battery_celsius, each left out when
// its value is absent, and vantorel_sensors_fan_rpm{fan="N"} for every fan, numbered
// from 1 in the snapshot's order; every family with its # HELP and # TYPE lines. Values
// are written as the snapshot holds them, in the shortest form that reads back the same.
// Empty when the snapshot holds none of these values.
std::string metricsText(const sensors::MacSensors& sensors);

}  // namespace vantorel::ctl
