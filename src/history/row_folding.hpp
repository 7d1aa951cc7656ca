#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "history/history_row.hpp"
#include "sensors/mac_sensors.hpp"

namespace vantorel::history {

// The row of one reading: its chip, SSD and battery temperatures and every fan, the date in
// whole seconds. The snapshot's CPU and GPU values are not kept.
HistoryRow rowOfSnapshot(const sensors::MacSensors& snapshot);

// The snapshot a row stands for: its means, temperatures to one decimal and fans in whole
// rpm, as the sensor reader rounds them.
sensors::MacSensors snapshotOfRow(const HistoryRow& row);

// Sums up rows into one: the lowest minimum, the highest maximum and the mean weighted by
// each row's count. A value stays absent when no row added had it.
class RowAccumulator {
 public:
  void add(const HistoryRow& row);
  bool empty() const { return count_ == 0; }
  // The sum so far, dated `date`; absent when nothing was added.
  std::optional<HistoryRow> row(Clock::time_point date) const;

 private:
  struct Value {
    double min = 0;
    double max = 0;
    double weightedSum = 0;
    std::int64_t weight = 0;

    void add(const Summary& summary, std::int64_t count);
    std::optional<Summary> summary() const;
  };

  std::int64_t count_ = 0;
  Value chip_;
  Value ssd_;
  Value battery_;
  std::vector<Value> fans_;
};

// Folds rows, given oldest first, into one row per span of `width` (spans start at whole
// multiples of `width` since the epoch), each dated at its span's start. `emit` gets each
// folded row once its span is over, and the last one at finish().
class RowFolder {
 public:
  RowFolder(std::chrono::seconds width, std::function<void(HistoryRow)> emit);
  void add(const HistoryRow& row);
  void finish();

 private:
  std::int64_t width_;
  std::function<void(HistoryRow)> emit_;
  std::optional<std::int64_t> spanStart_;
  RowAccumulator accumulator_;
};

std::vector<HistoryRow> foldRows(std::span<const HistoryRow> rows, std::chrono::seconds width);

}  // namespace vantorel::history
