/*
 * Works out how to move a graph's rows on to a later range by reading just its two ends.
 * planFollow decides which shown rows can stay and which queries fill in the rest; followedRows
 * then joins the pieces in date order. Both rely on the shown rows being sorted by date, oldest
 * first.
 */
#include "app/history/range_follow.hpp"

#include "history/retention.hpp"

namespace vantorel::app::history_view {

namespace {

using history::Clock;

bool folds(const history::HistoryQuery& query) {
  return query.resolution > history::slotLength;
}

// The start of the span of `at`: spans start at whole multiples of the resolution since
// the epoch, as the store folds them.
Clock::time_point spanStart(Clock::time_point at, std::chrono::seconds resolution) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch());
  return Clock::time_point(seconds - seconds % resolution);
}

}  // namespace

std::optional<FollowPlan> planFollow(const std::vector<history::HistoryRow>& shown,
                                     const history::HistoryQuery& before,
                                     const history::HistoryQuery& after) {
  if (shown.empty() || after.resolution != before.resolution || after.from < before.from ||
      after.to < before.to || after.from > after.to) {
    return std::nullopt;
  }
  FollowPlan plan{after.from, std::nullopt, {shown.back().date, after.to, after.resolution}};
  if (folds(after)) {
    // With 60-second spans and a start at 12:00:20, headEnd is 12:01:00: the head covers 12:00:20
    // to 12:00:59, and shown rows dated 12:01:00 onwards can stay. Ending a second short keeps
    // that next span out of the head.
    const auto headEnd = spanStart(after.from, after.resolution) + after.resolution;
    plan.keepFrom = headEnd;
    plan.head =
        history::HistoryQuery{after.from, headEnd - std::chrono::seconds(1), after.resolution};
  }
  if (plan.keepFrom > plan.tail.from) {
    return std::nullopt;  // nothing between head and tail would be kept
  }
  return plan;
}

std::vector<history::HistoryRow> followedRows(const std::vector<history::HistoryRow>& shown,
                                              const FollowPlan& plan,
                                              const std::vector<history::HistoryRow>& head,
                                              const std::vector<history::HistoryRow>& tail) {
  std::vector<history::HistoryRow> rows(head.begin(), head.end());
  for (const auto& row : shown) {
    // The tail's start is excluded: the last shown row is read anew and would otherwise appear
    // twice.
    if (row.date >= plan.keepFrom && row.date < plan.tail.from) {
      rows.push_back(row);
    }
  }
  rows.insert(rows.end(), tail.begin(), tail.end());
  return rows;
}

}  // namespace vantorel::app::history_view
