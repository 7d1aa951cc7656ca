#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "app/history/graph_series.hpp"

namespace vantorel::app::history_view {

// Where a graph is drawn inside its widget, in pixels.
struct PlotArea {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// The horizontal position of `at` when [from, to] spans the area's width.
double xFor(history::Clock::time_point at, history::Clock::time_point from,
            history::Clock::time_point to, const PlotArea& area);
// The time at horizontal position `x`, held inside [from, to].
history::Clock::time_point timeAt(double x, history::Clock::time_point from,
                                  history::Clock::time_point to, const PlotArea& area);
// The vertical position of `value` on `scale` (its low at the area's bottom).
double yFor(double value, const GraphScale& scale, const PlotArea& area);

// What each line of a graph shows at `at`: the point nearest to it, when one lies within
// `reach` of it; absent for a line that has none there (a gap, or before its first
// reading), so that the pointer never reads a value across a gap.
std::vector<std::optional<GraphPoint>> pointsAt(const Graph& graph, history::Clock::time_point at,
                                                std::chrono::seconds reach);

}  // namespace vantorel::app::history_view
