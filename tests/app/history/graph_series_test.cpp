/*
 * Checks how history rows turn into drawable graphs: where a line breaks into segments, how folded
 * rows count in the figures, which graphs and lines exist, and how the scale and the row
 * resolution are chosen. Rows come from `reading`, go through `buildGraphs`, and `segmentSizes`
 * reduces each resulting line to its point counts for comparison. The scale and range tests call
 * their functions directly, without rows.
 */
#include "app/history/graph_series.hpp"

#include <gtest/gtest.h>

#include "app/history/history_range.hpp"

namespace vantorel::app::history_view {
namespace {

using namespace std::chrono_literals;
using history::HistoryRow;
using history::Summary;

const history::Clock::time_point start{std::chrono::seconds{1'800'000'000}};

// Lowest, mean and highest are the same number, as for a single measurement. Without `chip` the
// row keeps its date but holds no chip value, which is how the tests make a hole in the line.
HistoryRow reading(std::chrono::seconds at, std::optional<double> chip,
                   std::vector<double> fans = {}) {
  HistoryRow row;
  row.date = start + at;
  if (chip) {
    row.chipCelsius = Summary{*chip, *chip, *chip};
  }
  for (const double rpm : fans) {
    row.fanRPM.push_back({rpm, rpm, rpm});
  }
  return row;
}

std::vector<std::size_t> segmentSizes(const GraphLine& line) {
  std::vector<std::size_t> sizes;
  for (const auto& segment : line.segments) {
    sizes.push_back(segment.size());
  }
  return sizes;
}

// The gap allowed grows with the resolution: at 5 s a 10 s distance still joins and 60 s splits,
// while at 600 s rows 600 s apart join. A row lacking the value splits even where its neighbours
// are only 10 s apart, a distance the first case bridges.
TEST(GraphSeriesTest, GapsSplitTheLineAndNothingIsDrawnAcrossThem) {
  const struct {
    const char* name;
    std::vector<HistoryRow> rows;
    std::chrono::seconds resolution;
    std::vector<std::size_t> segments;
  } cases[] = {
      {"readings 5 s apart, one missed poll",
       {reading(0s, 50), reading(5s, 51), reading(15s, 52)},
       5s,
       {3}},
      {"a minute without readings",
       {reading(0s, 50), reading(5s, 51), reading(65s, 52)},
       5s,
       {2, 1}},
      {"a row without the value",
       {reading(0s, 50), reading(5s, std::nullopt), reading(10s, 52)},
       5s,
       {1, 1}},
      {"folded rows a resolution apart",
       {reading(0s, 50), reading(600s, 51), reading(1200s, 52)},
       600s,
       {3}},
      {"folded rows with a day between",
       {reading(0s, 50), reading(600s, 51), reading(86400s, 52)},
       600s,
       {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto graphs = buildGraphs(c.rows, c.resolution);
    // Asserted rather than expected, since the lines below index into the vectors.
    ASSERT_EQ(graphs.size(), 1U);
    EXPECT_EQ(graphs[0].kind, GraphKind::chip);
    ASSERT_EQ(graphs[0].lines.size(), 1U);
    EXPECT_EQ(segmentSizes(graphs[0].lines[0]), c.segments);
  }
}

TEST(GraphSeriesTest, FoldedRowsAreBandsAndTheFiguresWeighTheirReadings) {
  HistoryRow minute = reading(0s, std::nullopt);
  minute.count = 12;
  minute.chipCelsius = Summary{40, 45, 60};
  HistoryRow single = reading(60s, 30);
  const auto graphs = buildGraphs({minute, single}, 60s);
  ASSERT_EQ(graphs.size(), 1U);
  const Graph& chip = graphs[0];
  EXPECT_EQ(chip.lines[0].segments[0][0], (GraphPoint{minute.date, 40, 45, 60}));
  EXPECT_DOUBLE_EQ(chip.figures.min, 30);
  EXPECT_DOUBLE_EQ(chip.figures.max, 60);
  // Twelve readings at 45 and one at 30 give 570 / 13, about 43.8; averaging the two rows alike
  // would give 37.5.
  EXPECT_DOUBLE_EQ(chip.figures.mean, (45.0 * 12 + 30) / 13);
  EXPECT_DOUBLE_EQ(chip.figures.latest, 30);
  EXPECT_LE(chip.scale.low, 30);
  EXPECT_GE(chip.scale.high, 60);
}

TEST(GraphSeriesTest, OneGraphPerValueHeldAndOneLinePerFan) {
  // The second row holds one fan only, so the second fan's line ends after one point.
  const auto graphs =
      buildGraphs({reading(0s, std::nullopt, {1200, 900}), reading(5s, std::nullopt, {1300})}, 5s);
  ASSERT_EQ(graphs.size(), 1U);
  EXPECT_EQ(graphs[0].kind, GraphKind::fans);
  ASSERT_EQ(graphs[0].lines.size(), 2U);
  EXPECT_EQ(segmentSizes(graphs[0].lines[0]), (std::vector<std::size_t>{2}));
  EXPECT_EQ(segmentSizes(graphs[0].lines[1]), (std::vector<std::size_t>{1}));
  EXPECT_DOUBLE_EQ(graphs[0].figures.max, 1300);
  EXPECT_TRUE(buildGraphs({}, 5s).empty());
}

TEST(GraphSeriesTest, ScalesInRoundSteps) {
  const struct {
    GraphKind kind;
    double low, high;
    GraphScale scale;
  } cases[] = {
      {GraphKind::chip, 41, 58, {40, 60, 5}},
      {GraphKind::chip, 50, 50, {45, 55, 5}},  // a flat line still gets 10 degrees
      {GraphKind::fans, 900, 2400, {500, 2500, 500}},
  };
  for (const auto& c : cases) {
    // The ends move outward to multiples of the step: 900 to 2400 in steps of 500 becomes 500 to
    // 2500.
    const GraphScale scale = scaleFor(c.kind, c.low, c.high);
    EXPECT_DOUBLE_EQ(scale.low, c.scale.low) << c.low;
    EXPECT_DOUBLE_EQ(scale.high, c.scale.high) << c.high;
    EXPECT_DOUBLE_EQ(scale.step, c.scale.step);
  }
}

TEST(HistoryRangeTest, AsksForAboutOneRowPerPixelNeverFinerThanTheStore) {
  // 600 s over 600 pixels would be 1 s a row, but 5 s is the floor; a day over 720 pixels is 120
  // s.
  EXPECT_EQ(resolutionFor(HistoryRange::tenMinutes, 600), 5s);
  EXPECT_EQ(resolutionFor(HistoryRange::oneDay, 720), 120s);
  // A width of zero must not divide: the whole range becomes one step.
  EXPECT_EQ(resolutionFor(HistoryRange::thirtyDays, 0), 30 * 24h);
  for (const HistoryRange range : historyRanges) {
    EXPECT_EQ(rangeFromSettingName(rangeSettingName(range)), range);
  }
  EXPECT_EQ(rangeFromSettingName("2w"), std::nullopt);
}

}  // namespace
}  // namespace vantorel::app::history_view
