#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "history/history_row.hpp"

namespace vantorel::app::history_view {

// What one graph of the history window shows.
enum class GraphKind { chip, ssd, battery, fans };

// One point of a line: a reading (min = mean = max) or a folded span (a band from min to
// max around its mean).
struct GraphPoint {
  history::Clock::time_point at{};
  double min = 0;
  double mean = 0;
  double max = 0;

  friend bool operator==(const GraphPoint&, const GraphPoint&) = default;
};

// A line is drawn segment by segment: between two segments there were no readings, and
// nothing is drawn across that gap.
struct GraphLine {
  std::vector<std::vector<GraphPoint>> segments;
};

// The range's figures for a graph; `latest` is the newest point's mean.
struct GraphFigures {
  double min = 0;
  double mean = 0;
  double max = 0;
  double latest = 0;
};

// The value axis, in round steps, holding every band.
struct GraphScale {
  double low = 0;
  double high = 0;
  double step = 0;
};

struct Graph {
  GraphKind kind = GraphKind::chip;
  std::vector<GraphLine> lines;  // one, or one per fan
  GraphFigures figures;          // over every line
  GraphScale scale;
};

// The graphs for `rows` (oldest first) queried at `resolution`: one per value that has
// any reading, in the order chip, SSD, battery, fans. Two neighbouring rows further apart
// than three of their spans (a reading's 5-second slot, a minute row's minute, a folded
// row's resolution) have a gap between them.
std::vector<Graph> buildGraphs(const std::vector<history::HistoryRow>& rows,
                               std::chrono::seconds resolution);

// Round steps for the value axis over [low, high]: about four steps of 1, 2, 5 × 10ⁿ,
// for °C at least 10 degrees of span.
GraphScale scaleFor(GraphKind kind, double low, double high);

}  // namespace vantorel::app::history_view
