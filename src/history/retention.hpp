#pragma once

#include <chrono>
#include <cstdint>

#include "history/history_row.hpp"

namespace vantorel::history {

// At most one reading is kept per slot of this length; the first of a slot wins.
inline constexpr std::chrono::seconds slotLength{5};
// Readings older than this are folded into one row per minute.
inline constexpr std::chrono::hours foldAge{48};
// Minute rows older than this are dropped.
inline constexpr std::chrono::days keepMinutesFor{400};
inline constexpr std::chrono::seconds minuteLength{60};

// The slot of a time: whole slot lengths since the epoch, rounded towards the past.
std::int64_t slotOf(Clock::time_point date);
// The largest multiple of `width` (> 0) not above `value`.
std::int64_t floorToMultiple(std::int64_t value, std::int64_t width);
// Whole seconds since the epoch, rounded towards the past.
std::int64_t epochSeconds(Clock::time_point date);
Clock::time_point fromEpochSeconds(std::int64_t seconds);

// What maintenance at `now` does: readings dated before `foldBefore` go into minute rows
// (a whole minute, so that no minute is folded half), minute rows starting before
// `dropBefore` go. Both in seconds since the epoch.
struct RetentionCutoffs {
  std::int64_t foldBefore = 0;
  std::int64_t dropBefore = 0;
};
RetentionCutoffs retentionCutoffs(Clock::time_point now);

}  // namespace vantorel::history
