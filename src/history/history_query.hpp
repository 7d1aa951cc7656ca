#pragma once

#include <chrono>
#include <variant>
#include <vector>

#include "history/history_database.hpp"

namespace vantorel::history {

// A stretch of the history, both ends included, at a resolution: rows no closer than
// `resolution` apart. At the store's own resolution (5 s or less) the stored rows come as
// they are (readings, and minute rows for what is older than 48 hours); a coarser one
// folds them into one row per span of that length, with the lowest, mean and highest of
// each value: what a graph asks for to draw a range at the width it has.
struct HistoryQuery {
  Clock::time_point from{};
  Clock::time_point to{};
  std::chrono::seconds resolution{0};
};

std::variant<std::vector<HistoryRow>, StoreError> queryHistory(HistoryDatabase& database,
                                                               const HistoryQuery& query);

}  // namespace vantorel::history
