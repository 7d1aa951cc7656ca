#pragma once

#include <optional>
#include <vector>

#include "history/history_query.hpp"
#include "history/history_row.hpp"

namespace vantorel::app::history_view {

// Following a range as time goes on without reading all of it again: the rows shown for
// `before` stay, except the first span of the new range (which the start cuts into) and
// the last shown span onwards (where new readings go), which are read anew.
struct FollowPlan {
  // The shown rows dated from here to the tail's start stay.
  history::Clock::time_point keepFrom{};
  // The new range's first span, read when the resolution folds rows into spans.
  std::optional<history::HistoryQuery> head;
  // From the last shown span to the new end.
  history::HistoryQuery tail;
};

// The two small readings that bring `shown` (the rows of `before`) to `after`; absent when
// the whole range must be read: nothing shown, another resolution, a range that went back
// or that is too short to keep anything.
std::optional<FollowPlan> planFollow(const std::vector<history::HistoryRow>& shown,
                                     const history::HistoryQuery& before,
                                     const history::HistoryQuery& after);

// The rows of `after`: those of `shown` that the plan keeps, between the rows read for
// its head and its tail. The same rows a reading of all of `after` gives, unless the store
// folded readings into minute rows in between or took a reading dated before the last
// shown span late: a reader that follows reads the whole range now and then for those.
std::vector<history::HistoryRow> followedRows(const std::vector<history::HistoryRow>& shown,
                                              const FollowPlan& plan,
                                              const std::vector<history::HistoryRow>& head,
                                              const std::vector<history::HistoryRow>& tail);

}  // namespace vantorel::app::history_view
