/*
 * Decides whether a record holds a reading by presence, so 0 degrees counts too.
 */
#include "sensors/mac_sensors.hpp"

namespace vantorel::sensors {

bool hasAnyReading(const MacSensors& sensors) {
  return sensors.cpuCelsius || sensors.gpuCelsius || sensors.chipCelsius ||
         sensors.batteryCelsius || sensors.ssdCelsius || !sensors.fanRPM.empty();
}

}  // namespace vantorel::sensors
