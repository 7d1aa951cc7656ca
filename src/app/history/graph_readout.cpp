/*
 * Converts between times or values and pixels, and finds the points of a graph near a given time.
 * A pointer position becomes a time through timeAt, and pointsAt takes such a time to find what
 * each line shows there. The functions keep no state, so the same range and area must be passed in
 * both directions for positions to agree.
 */
#include "app/history/graph_readout.hpp"

#include <algorithm>

namespace vantorel::app::history_view {

namespace {

double secondsBetween(history::Clock::time_point from, history::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// Not clamped: a time outside the range lands outside the area. With left 40, width 600 and a
// range of one hour, 15 minutes in gives 40 + 600 * 900 / 3600 = 190.
double xFor(history::Clock::time_point at, history::Clock::time_point from,
            history::Clock::time_point to, const PlotArea& area) {
  const double span = secondsBetween(from, to);
  if (span <= 0) {
    return area.left;
  }
  return area.left + area.width * secondsBetween(from, at) / span;
}

history::Clock::time_point timeAt(double x, history::Clock::time_point from,
                                  history::Clock::time_point to, const PlotArea& area) {
  if (area.width <= 0) {
    return from;
  }
  const double share = std::clamp((x - area.left) / area.width, 0.0, 1.0);
  return from + std::chrono::duration_cast<history::Clock::duration>(
                    std::chrono::duration<double>(share * secondsBetween(from, to)));
}

// Pixels grow downwards, so the distance is taken from the scale's high end: on 40 to 60 with
// height 200, the value 55 lies 50 below the top. A scale without span puts everything at
// mid-height.
double yFor(double value, const GraphScale& scale, const PlotArea& area) {
  const double span = scale.high - scale.low;
  if (span <= 0) {
    return area.top + area.height / 2;
  }
  return area.top + area.height * (scale.high - value) / span;
}

// The result has one entry per line, in the order of graph.lines, so an index still tells which
// fan it is.
std::vector<std::optional<GraphPoint>> pointsAt(const Graph& graph, history::Clock::time_point at,
                                                std::chrono::seconds reach) {
  std::vector<std::optional<GraphPoint>> found;
  found.reserve(graph.lines.size());
  for (const GraphLine& line : graph.lines) {
    std::optional<GraphPoint> best;
    auto bestDistance = history::Clock::duration::max();
    for (const auto& segment : line.segments) {
      // The empty test must come first, as front() and back() need a point.
      if (segment.empty() || segment.front().at - at > reach || at - segment.back().at > reach) {
        continue;
      }
      // Points are in time order: the nearest is next to the first one not before `at`.
      const auto after = std::lower_bound(
          segment.begin(), segment.end(), at,
          [](const GraphPoint& point, history::Clock::time_point when) { return point.at < when; });
      // Both candidates use end() for "none": `after` when all points are earlier than `at`, the
      // one before it when there is no earlier point.
      for (auto candidate : {after, after == segment.begin() ? segment.end() : after - 1}) {
        if (candidate == segment.end()) {
          continue;
        }
        const auto distance = candidate->at > at ? candidate->at - at : at - candidate->at;
        // On a tie within a segment the later point wins, as it is tried first: with points at 10
        // s and 20 s, 15 s reads the one at 20 s.
        if (distance <= reach && distance < bestDistance) {
          bestDistance = distance;
          best = *candidate;
        }
      }
    }
    found.push_back(best);
  }
  return found;
}

}  // namespace vantorel::app::history_view
