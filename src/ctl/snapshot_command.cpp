/*
 * Takes one reading at the current time and prints it as JSON. Encoding is finished before
 * anything is written, so a snapshot that cannot be encoded leaves the output untouched.
 */
#include "ctl/snapshot_command.hpp"

#include <chrono>
#include <ostream>

#include "sensors/snapshot_json.hpp"

namespace vantorel::ctl {

int runSnapshot(sensors::SensorReader& reader, std::ostream& out, std::ostream& err) {
  const auto snapshot = reader.readSnapshot(std::chrono::system_clock::now());
  const auto json = sensors::encodeSnapshot(snapshot);
  if (!json) {
    err << "vantorel-sensorsctl: the snapshot holds a value that JSON cannot represent\n";
    return 1;
  }
  out << *json << '\n';
  return 0;
}

}  // namespace vantorel::ctl
