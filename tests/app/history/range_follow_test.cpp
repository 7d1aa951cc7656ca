// Following a range with two small readings gives what reading all of it gives: over a real
// store, for each range at the resolution the window asks for, a few seconds, a minute and
// an hour later.
#include "app/history/range_follow.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/history/history_range.hpp"
#include "history_fixture.hpp"
#include "temporary_folder.hpp"

namespace vantorel::app::history_view {
namespace {

using namespace std::chrono_literals;
using history::Clock;
using history::HistoryQuery;
using history::HistoryRow;

const Clock::time_point startNow{std::chrono::seconds{1'800'000'003}};

std::vector<HistoryRow> read(history::HistoryDatabase& database, const HistoryQuery& query) {
  auto rows = history::queryHistory(database, query);
  if (auto* error = std::get_if<history::StoreError>(&rows)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<std::vector<HistoryRow>>(rows);
}

HistoryQuery queryAt(HistoryRange range, Clock::time_point now) {
  return {now - rangeLength(range), now, resolutionFor(range, 680)};
}

TEST(RangeFollowTest, TwoSmallReadingsGiveWhatTheWholeRangeGives) {
  const struct {
    HistoryRange range;
    std::chrono::seconds later;
    bool followed;  // false: the whole range must be read
  } cases[] = {
      {HistoryRange::tenMinutes, 5s, true},  {HistoryRange::tenMinutes, 65s, true},
      {HistoryRange::tenMinutes, 1h, false},  // nothing shown is left in the range
      {HistoryRange::oneHour, 7s, true},     {HistoryRange::oneDay, 5s, true},
      {HistoryRange::oneDay, 65s, true},     {HistoryRange::oneDay, 1h, true},
      {HistoryRange::sevenDays, 5s, true},   {HistoryRange::sevenDays, 1h, true},
      {HistoryRange::thirtyDays, 15s, true}, {HistoryRange::thirtyDays, 1h, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rangeSettingName(c.range)) + " + " + std::to_string(c.later.count()) +
                 " s");
    vantorel::testing::TemporaryFolder folder;
    const auto file = folder.path() / "history.sqlite3";
    // A month with a pause, folded as the store does.
    vantorel::testing::recordStretches(file, startNow, {{30 * 24h, 20 * 24h}, {6 * 24h, 0s}});
    auto opened = history::HistoryDatabase::open(file, {.create = false});
    auto& database = *std::get<std::unique_ptr<history::HistoryDatabase>>(opened);
    const auto before = queryAt(c.range, startNow);
    const auto shown = read(database, before);
    ASSERT_FALSE(shown.empty());

    // What the recorder adds meanwhile, every 5 s (it looks after the file only every ten
    // minutes).
    std::vector<sensors::MacSensors> added;
    for (auto at = startNow + 5s; at <= startNow + c.later; at += 5s) {
      added.push_back(vantorel::testing::laptopReading(at, (at - startNow) / 5s));
    }
    ASSERT_EQ(database.insert(added), std::nullopt);

    const auto after = queryAt(c.range, startNow + c.later);
    const auto plan = planFollow(shown, before, after);
    ASSERT_EQ(plan.has_value(), c.followed);
    if (!plan) {
      continue;
    }
    const auto head = plan->head ? read(database, *plan->head) : std::vector<HistoryRow>{};
    const auto followed = followedRows(shown, *plan, head, read(database, plan->tail));
    EXPECT_EQ(followed, read(database, after));
  }
}

TEST(RangeFollowTest, AnotherResolutionOrAnEarlierEndReadsTheWholeRange) {
  const std::vector<HistoryRow> shown{HistoryRow{startNow - 10s}, HistoryRow{startNow}};
  const HistoryQuery before{startNow - 1h, startNow, 5s};
  EXPECT_FALSE(planFollow({}, before, before));
  EXPECT_FALSE(planFollow(shown, before, {startNow - 1h, startNow + 5s, 10s}));
  EXPECT_FALSE(planFollow(shown, before, {startNow - 2h, startNow - 1h, 5s}));
  EXPECT_TRUE(planFollow(shown, before, {startNow - 1h + 5s, startNow + 5s, 5s}));
}

}  // namespace
}  // namespace vantorel::app::history_view
