#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "history/history_row.hpp"

namespace vantorel::history {

// The CSV form of stored rows. Columns: date, chipCelsius, ssdCelsius, batteryCelsius,
// fan1RPM…fanNRPM (N the most fans of the rows printed); with `stats`, then the lowest and
// highest of each in the same order (chipCelsiusMin, chipCelsiusMax, …, fanNRPMMax), so that
// the first columns stay where they are without it. A folded row gives its mean; an absent
// value is an empty cell; numbers are rounded and written as the snapshot writes them.
std::string csvHeader(std::size_t fans, bool stats);
// One line with its newline; absent when the row's date cannot be written.
std::optional<std::string> csvLine(const HistoryRow& row, std::size_t fans, bool stats);

// One JSON line (with its newline) in the snapshot's own form; absent as encodeSnapshot is.
std::optional<std::string> jsonLine(const HistoryRow& row);

}  // namespace vantorel::history
