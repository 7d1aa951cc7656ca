/*
 * Converts between sensor snapshots and history rows, and folds many rows into one per time span.
 * A snapshot becomes a row whose minimum, mean and maximum are equal, so single readings and
 * already folded rows pass through the same accumulator. RowFolder holds one open span at a time;
 * a row from another span closes it and sends the result to `emit`. Rows must therefore arrive
 * grouped by span, and finish() must follow the last one, or the last span is never emitted.
 */
#include "history/row_folding.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "history/retention.hpp"

namespace vantorel::history {
namespace {

std::optional<Summary> single(const std::optional<double>& value) {
  if (!value) {
    return std::nullopt;
  }
  return Summary{.min = *value, .mean = *value, .max = *value};
}

std::optional<double> tenths(const std::optional<Summary>& summary) {
  if (!summary) {
    return std::nullopt;
  }
  return std::round(summary->mean * 10) / 10;
}

}  // namespace

HistoryRow rowOfSnapshot(const sensors::MacSensors& snapshot) {
  HistoryRow row;
  row.date = fromEpochSeconds(epochSeconds(snapshot.date));
  row.count = 1;
  row.chipCelsius = single(snapshot.chipCelsius);
  row.ssdCelsius = single(snapshot.ssdCelsius);
  row.batteryCelsius = single(snapshot.batteryCelsius);
  row.fanRPM.reserve(snapshot.fanRPM.size());
  for (const std::int64_t rpm : snapshot.fanRPM) {
    const auto value = static_cast<double>(rpm);
    row.fanRPM.push_back({.min = value, .mean = value, .max = value});
  }
  return row;
}

sensors::MacSensors snapshotOfRow(const HistoryRow& row) {
  sensors::MacSensors snapshot;
  snapshot.date = row.date;
  snapshot.chipCelsius = tenths(row.chipCelsius);
  snapshot.ssdCelsius = tenths(row.ssdCelsius);
  snapshot.batteryCelsius = tenths(row.batteryCelsius);
  snapshot.fanRPM.reserve(row.fanRPM.size());
  for (const Summary& fan : row.fanRPM) {
    snapshot.fanRPM.push_back(std::llround(fan.mean));
  }
  return snapshot;
}

void RowAccumulator::Value::add(const Summary& summary, std::int64_t count) {
  // Zero weight marks a value without readings: the first summary replaces the zero defaults,
  // which would otherwise hold the minimum at 0 for readings of 40 and 50.
  if (weight == 0) {
    min = summary.min;
    max = summary.max;
  } else {
    min = std::min(min, summary.min);
    max = std::max(max, summary.max);
  }
  // Mean times count restores the sum of the readings: 40 over three and 50 over one give 170 / 4
  // = 42.5, not 45.
  weightedSum += summary.mean * static_cast<double>(count);
  weight += count;
}

std::optional<Summary> RowAccumulator::Value::summary() const {
  if (weight == 0) {
    return std::nullopt;
  }
  return Summary{.min = min, .mean = weightedSum / static_cast<double>(weight), .max = max};
}

void RowAccumulator::add(const HistoryRow& row) {
  // A row that claims no readings still carries its values; it weighs as one.
  const std::int64_t count = std::max<std::int64_t>(row.count, 1);
  // Counts the whole row, even for sensors it lacks; each Value keeps its own weight, so absent
  // readings do not pull its mean down.
  count_ += count;
  const auto addValue = [count](Value& value, const std::optional<Summary>& summary) {
    if (summary) {
      value.add(*summary, count);
    }
  };
  addValue(chip_, row.chipCelsius);
  addValue(ssd_, row.ssdCelsius);
  addValue(battery_, row.batteryCelsius);
  // The list only grows. A row with fewer fans leaves the further ones untouched.
  if (fans_.size() < row.fanRPM.size()) {
    fans_.resize(row.fanRPM.size());
  }
  for (std::size_t index = 0; index < row.fanRPM.size(); ++index) {
    fans_[index].add(row.fanRPM[index], count);
  }
}

std::optional<HistoryRow> RowAccumulator::row(Clock::time_point date) const {
  if (count_ == 0) {
    return std::nullopt;
  }
  HistoryRow row;
  row.date = date;
  row.count = count_;
  row.chipCelsius = chip_.summary();
  row.ssdCelsius = ssd_.summary();
  row.batteryCelsius = battery_.summary();
  row.fanRPM.reserve(fans_.size());
  for (const Value& fan : fans_) {
    // A fan is in a row only after every fan before it, so no summary here is missing.
    row.fanRPM.push_back(fan.summary().value_or(Summary{}));
  }
  return row;
}

RowFolder::RowFolder(std::chrono::seconds width, std::function<void(HistoryRow)> emit)
    : width_(std::max<std::int64_t>(width.count(), 1)), emit_(std::move(emit)) {}

void RowFolder::add(const HistoryRow& row) {
  // With a width of 60, rows at 119 and 120 start at 60 and 120, so the second closes the first
  // one's span.
  const std::int64_t start = floorToMultiple(epochSeconds(row.date), width_);
  if (spanStart_ && *spanStart_ != start) {
    finish();
  }
  spanStart_ = start;
  accumulator_.add(row);
}

void RowFolder::finish() {
  if (spanStart_) {
    if (auto folded = accumulator_.row(fromEpochSeconds(*spanStart_))) {
      emit_(std::move(*folded));
    }
  }
  // Clearing both lets the folder start a new span, and makes a repeated finish() emit nothing.
  spanStart_.reset();
  accumulator_ = RowAccumulator{};
}

std::vector<HistoryRow> foldRows(std::span<const HistoryRow> rows, std::chrono::seconds width) {
  std::vector<HistoryRow> folded;
  RowFolder folder(width, [&folded](HistoryRow row) { folded.push_back(std::move(row)); });
  for (const HistoryRow& row : rows) {
    folder.add(row);
  }
  // Emits the last span while `folded`, which the lambda holds by reference, is still here to take
  // it.
  folder.finish();
  return folded;
}

}  // namespace vantorel::history
