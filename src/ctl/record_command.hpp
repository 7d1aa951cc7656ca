#pragma once

#include <iosfwd>

#include "history/history_store.hpp"
#include "sensors/sensor_reader.hpp"

namespace vantorel::ctl {

// Reads one snapshot, as `snapshot` does, and stores it in the history, printing nothing.
// Returns 0, or 1 with one line on `err` when the reading cannot be stored.
int runRecord(sensors::SensorReader& reader, history::HistoryStore& store, std::ostream& err);

}  // namespace vantorel::ctl
