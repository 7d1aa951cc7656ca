// The history window's logic without the window: the clock, the time axis's marks, the
// pointer's reach across gaps, and the texts a graph is shown and said with.
#include <gtest/gtest.h>

#include <string>

#include "app/history/graph_readout.hpp"
#include "app/history/graph_texts.hpp"
#include "app/history/time_axis.hpp"

namespace vantorel::app::history_view {
namespace {

using namespace std::chrono_literals;
using history::Clock;

// 2027-01-15T08:00:00Z, a Friday.
const Clock::time_point start{std::chrono::seconds{1'800'000'000}};

// Texts as the keys' last part with the placeholder kept: "minimum(%s)", so that the
// tests see which text was used where.
std::string fakeText(std::string_view key) {
  std::string name(key.substr(key.rfind('.') + 1));
  if (key == "sensors.rpm") {
    return "%s rpm";
  }
  for (const char* placeholder :
       {"minimum", "mean", "maximum", "latest", "fan", "rangeIs", "exported"}) {
    if (name == placeholder) {
      return name + "(%s)";
    }
  }
  return name;
}

TEST(HistoryClockTest, TheDesktopsChoiceElseTheLocalesTimeFormat) {
  const struct {
    std::optional<std::string_view> desktop;
    std::string_view locale;
    bool twelveHour;
  } cases[] = {
      {std::nullopt, "%H:%M:%S", false},  // de_DE, C
      {std::nullopt, "%r", true},         // en_US: "%I:%M:%S %p" behind %r
      {std::nullopt, "%I:%M:%S %p", true}, {std::nullopt, "%l:%M %P", true},
      {std::nullopt, "%%p %H", false},  // a literal "%p", not the marker
      {"24h", "%I:%M:%S %p", false},    // the desktop decides over the locale
      {"12h", "%H:%M:%S", true},           {"weird", "%H:%M:%S", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.desktop.value_or("-")));
    EXPECT_EQ(usesTwelveHourClock(c.desktop, c.locale), c.twelveHour);
  }
}

TEST(TimeMarksTest, RoundLocalTimesOneStepApartWithinTheLimit) {
  const struct {
    const char* name;
    Clock::time_point from;
    std::chrono::seconds span;
    std::chrono::seconds utcOffset;
    int maximum;
    std::chrono::seconds firstAfterFrom;  // the first mark, from `from`
    std::chrono::seconds step;
    std::size_t count;
  } cases[] = {
      {"ten minutes, two-minute marks", start + 17s, 10min, 0s, 6, 103s, 2min, 5},
      {"an hour, ten-minute marks", start, 1h, 0s, 6, 0s, 10min, 6},
      {"a day in UTC+1: local midnight and every 6 h", start, 24h, 1h, 5, 3h, 6h, 4},
      // Weeks are counted from the epoch's Thursday.
      {"30 days: weekly", start, 30 * 24h, 0s, 6, 5 * 24h + 16h, 7 * 24h, 4},
      {"a day in UTC-5:30", start + 30min, 24h, -5h - 30min, 6, 3h, 6h, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marks = timeMarks(c.from, c.from + c.span, c.utcOffset, c.maximum);
    ASSERT_EQ(marks.size(), c.count);
    EXPECT_LE(static_cast<int>(marks.size()), c.maximum);
    EXPECT_EQ(marks.front() - c.from, c.firstAfterFrom);
    for (std::size_t i = 1; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i] - marks[i - 1], c.step);
    }
    for (const auto mark : marks) {
      // Whole steps of local time.
      const auto local =
          std::chrono::duration_cast<std::chrono::seconds>(mark.time_since_epoch()) + c.utcOffset;
      EXPECT_EQ(local % c.step, 0s);
      EXPECT_GE(mark, c.from);
      EXPECT_LE(mark, c.from + c.span);
    }
  }
  EXPECT_TRUE(timeMarks(start, start, 0s, 5).empty());
  EXPECT_TRUE(timeMarks(start + 1h, start, 0s, 5).empty());
}

TEST(TimeMarksTest, PatternsFollowTheClockAndTheRange) {
  EXPECT_EQ(axisLabelPattern(HistoryRange::oneHour, false), "%H:%M");
  EXPECT_EQ(axisLabelPattern(HistoryRange::oneHour, true), "%l:%M %p");
  EXPECT_EQ(axisLabelPattern(HistoryRange::thirtyDays, true), "%e %b");
  EXPECT_EQ(pointerTimePattern(HistoryRange::tenMinutes, false), "%H:%M:%S");
  EXPECT_EQ(pointerTimePattern(HistoryRange::sevenDays, true), "%a %e %b %l:%M %p");
}

Graph chipGraph() {
  Graph graph;
  graph.kind = GraphKind::chip;
  graph.lines = {
      GraphLine{{{{start, 40, 40, 40}, {start + 5s, 42, 42, 42}}, {{start + 60s, 50, 52, 55}}}}};
  graph.figures = {40, 45.4, 55, 52};
  graph.scale = {40, 60, 5};
  return graph;
}

TEST(PointsAtTest, TheNearestPointWithinReachButNeverAcrossAGap) {
  const Graph graph = chipGraph();
  const struct {
    const char* name;
    Clock::time_point at;
    std::optional<double> mean;
  } cases[] = {
      {"on a reading", start, 40},
      {"nearer the second", start + 3s, 42},
      {"just after the segment", start + 9s, 42},
      {"in the gap, beyond reach of either side", start + 30s, std::nullopt},
      {"the lone point", start + 62s, 52},
      {"before everything", start - 10s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = pointsAt(graph, c.at, 5s);
    ASSERT_EQ(points.size(), 1U);
    EXPECT_EQ(points[0] ? std::optional(points[0]->mean) : std::nullopt, c.mean);
  }
}

TEST(PlotMappingTest, TimesAndValuesMapIntoTheAreaAndBack) {
  const PlotArea area{50, 10, 600, 200};
  EXPECT_DOUBLE_EQ(xFor(start, start, start + 1h, area), 50);
  EXPECT_DOUBLE_EQ(xFor(start + 30min, start, start + 1h, area), 350);
  EXPECT_EQ(timeAt(350, start, start + 1h, area), start + 30min);
  // Outside the plot the time holds at its ends.
  EXPECT_EQ(timeAt(0, start, start + 1h, area), start);
  EXPECT_EQ(timeAt(900, start, start + 1h, area), start + 1h);
  const GraphScale scale{40, 60, 5};
  EXPECT_DOUBLE_EQ(yFor(60, scale, area), 10);
  EXPECT_DOUBLE_EQ(yFor(40, scale, area), 210);
  EXPECT_DOUBLE_EQ(yFor(50, scale, area), 110);
}

TEST(GraphTextsTest, FiguresDescriptionAndPointerReadOut) {
  const Graph chip = chipGraph();
  EXPECT_EQ(figuresText(chip, "en_US", fakeText),
            "minimum(40°C) \u00B7 mean(45°C) \u00B7 maximum(55°C)");
  EXPECT_EQ(graphDescription(chip, HistoryRange::oneDay, "en_US", fakeText),
            "rangeIs(oneDay). minimum(40°C), mean(45°C), maximum(55°C), latest(52°C).");
  EXPECT_EQ(graphTitleKey(GraphKind::fans), "sensors.history.fans");

  // A reading is its value; a band is its mean with the lowest and highest.
  EXPECT_EQ(pointerText(chip, {GraphPoint{start, 40, 40, 40}}, "09:00", "en_US", fakeText),
            "09:00 \u00B7 40°C");
  EXPECT_EQ(pointerText(chip, {GraphPoint{start, 50, 52, 55}}, "09:00", "de_DE", fakeText),
            "09:00 \u00B7 52 °C (50 °C\u201355 °C)");
  EXPECT_EQ(pointerText(chip, {std::nullopt}, "09:00", "en_US", fakeText), "");

  Graph fans;
  fans.kind = GraphKind::fans;
  fans.lines.resize(2);
  fans.figures = {1200, 1850.4, 2600, 2500};
  EXPECT_EQ(graphDescription(fans, HistoryRange::tenMinutes, "en_US", fakeText),
            "rangeIs(tenMinutes). fan(1), fan(2). minimum(1,200 rpm), mean(1,850 rpm), "
            "maximum(2,600 rpm), latest(2,500 rpm).");
  // A fan without a point there is left out, the others keep their numbers.
  EXPECT_EQ(pointerText(fans, {std::nullopt, GraphPoint{start, 2400, 2400, 2400}}, "9:00 AM",
                        "en_US", fakeText),
            "9:00 AM \u00B7 fan(2) 2,400 rpm");
}

}  // namespace
}  // namespace vantorel::app::history_view
