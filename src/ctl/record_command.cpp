/*
 * Takes one reading and puts it into the history. The clock is read once, and the same instant
 * goes to the reader and to the store.
 */
#include "ctl/record_command.hpp"

#include <chrono>
#include <ostream>

namespace vantorel::ctl {

int runRecord(sensors::SensorReader& reader, history::HistoryStore& store, std::ostream& err) {
  const auto now = std::chrono::system_clock::now();
  const auto snapshot = reader.readSnapshot(now);
  if (const auto failure = store.record(snapshot, now)) {
    err << "vantorel-sensorsctl: cannot store the reading: " << failure->message << '\n';
    return 1;
  }
  return 0;
}

}  // namespace vantorel::ctl
