/*
 * Turns stored rows into graphs ready to draw. For each kind, buildGraphs has lineOf cut the rows
 * into segments at the gaps, gathers lowest, highest and latest from the resulting points, then
 * goes over the rows again for the mean, because points no longer carry the count of readings. The
 * extremes finally go to scaleFor, which picks the axis. Rows must come oldest first, since gaps
 * are judged from one row to the next.
 */
#include "app/history/graph_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::app::history_view {

namespace {

using namespace std::chrono_literals;

// Rows this far apart are neighbours: a missed poll or two is no gap.
constexpr int gapSpans = 3;

// The time one row covers: a count above 1 marks a folded row of at least a minute, and a coarser
// resolution overrides both figures. A single reading at 5 s resolution thus allows 15 s to the
// next row, at 120 s resolution six minutes.
std::chrono::seconds spanOf(const history::HistoryRow& row, std::chrono::seconds resolution) {
  const std::chrono::seconds own = row.count > 1 ? 60s : 5s;
  return std::max(own, resolution);
}

const std::optional<history::Summary>* valueOf(const history::HistoryRow& row, GraphKind kind) {
  switch (kind) {
    case GraphKind::chip:
      return &row.chipCelsius;
    case GraphKind::ssd:
      return &row.ssdCelsius;
    case GraphKind::battery:
      return &row.batteryCelsius;
    case GraphKind::fans:
      break;
  }
  return nullptr;
}

// Rows may list different numbers of fans; a fan beyond a row's list has no value there, which
// makes a gap in its line. The other kinds ignore `fan`. Fans must be handled before valueOf,
// which returns null for them.
std::optional<history::Summary> summaryOf(const history::HistoryRow& row, GraphKind kind,
                                          std::size_t fan) {
  if (kind == GraphKind::fans) {
    return fan < row.fanRPM.size() ? std::optional(row.fanRPM[fan]) : std::nullopt;
  }
  return *valueOf(row, kind);
}

GraphLine lineOf(const std::vector<history::HistoryRow>& rows, GraphKind kind, std::size_t fan,
                 std::chrono::seconds resolution) {
  GraphLine line;
  const history::HistoryRow* previous = nullptr;
  for (const history::HistoryRow& row : rows) {
    const auto summary = summaryOf(row, kind, fan);
    if (!summary) {
      previous = nullptr;  // a row without the value is a gap in it
      continue;
    }
    // The earlier row's span decides, and a distance of exactly three spans still joins.
    const bool adjacent = previous != nullptr &&
                          row.date - previous->date <= gapSpans * spanOf(*previous, resolution);
    if (!adjacent || line.segments.empty()) {
      line.segments.emplace_back();
    }
    line.segments.back().push_back({row.date, summary->min, summary->mean, summary->max});
    previous = &row;
  }
  return line;
}

// The smallest round step not below `rough`, which must be above zero for the logarithm: 5.5 has
// magnitude 1, is more than 5, and so becomes 10.
double niceStep(double rough) {
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= rough) {
      return factor * magnitude;
    }
  }
  return 10.0 * magnitude;
}

}  // namespace

GraphScale scaleFor(GraphKind kind, double low, double high) {
  const double minimumSpan = kind == GraphKind::fans ? 100.0 : 10.0;
  // Widens a narrow range around its middle, which also keeps the step above zero when low equals
  // high. For chip values 46 to 48 this gives 42 to 52, a step of 5 and an axis from 40 to 55.
  if (high - low < minimumSpan) {
    const double middle = (low + high) / 2.0;
    low = middle - minimumSpan / 2.0;
    high = middle + minimumSpan / 2.0;
  }
  const double step = niceStep((high - low) / 4.0);
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

std::vector<Graph> buildGraphs(const std::vector<history::HistoryRow>& rows,
                               std::chrono::seconds resolution) {
  std::size_t fans = 0;
  for (const auto& row : rows) {
    fans = std::max(fans, row.fanRPM.size());
  }
  std::vector<Graph> graphs;
  for (const GraphKind kind :
       {GraphKind::chip, GraphKind::ssd, GraphKind::battery, GraphKind::fans}) {
    Graph graph{kind, {}, {}, {}};
    const std::size_t lines = kind == GraphKind::fans ? fans : 1;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    double weighted = 0;
    double weight = 0;
    history::Clock::time_point newest{};
    bool any = false;
    for (std::size_t fan = 0; fan < lines; ++fan) {
      GraphLine line = lineOf(rows, kind, fan, resolution);
      for (const auto& segment : line.segments) {
        for (const GraphPoint& point : segment) {
          low = std::min(low, point.min);
          high = std::max(high, point.max);
          any = true;
          // Lines are visited in fan order, so when several fans share the newest time, the last
          // one's mean becomes the latest figure.
          if (point.at >= newest) {
            newest = point.at;
            graph.figures.latest = point.mean;
          }
        }
      }
      graph.lines.push_back(std::move(line));
    }
    // A kind without any point gets no graph; this also keeps the infinities above from reaching
    // the figures and the scale.
    if (!any) {
      continue;
    }
    // The mean weighs each row by the readings it stands for.
    for (std::size_t fan = 0; fan < lines; ++fan) {
      for (const auto& row : rows) {
        if (const auto summary = summaryOf(row, kind, fan)) {
          // A row of 12 readings with mean 50 and a single reading of 63 give (600 + 63) / 13 =
          // 51, not 56.5.
          weighted += summary->mean * static_cast<double>(row.count);
          weight += static_cast<double>(row.count);
        }
      }
    }
    graph.figures.min = low;
    graph.figures.max = high;
    graph.figures.mean = weighted / weight;
    graph.scale = scaleFor(kind, low, high);
    graphs.push_back(std::move(graph));
  }
  return graphs;
}

}  // namespace vantorel::app::history_view
