/*
 * Does the store's time arithmetic in whole seconds since the epoch, rounding slots and
 * maintenance cutoffs down through one shared function.
 */
#include "history/retention.hpp"

namespace vantorel::history {
std::int64_t floorToMultiple(std::int64_t value, std::int64_t width) {
  const std::int64_t quotient = value / width;
  // Integer division truncates towards zero, so a negative value with a remainder needs one step
  // more: -7 with width 5 gives -1, then -2, hence -10.
  return ((value % width != 0 && value < 0) ? quotient - 1 : quotient) * width;
}

std::int64_t epochSeconds(Clock::time_point date) {
  return std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
}

Clock::time_point fromEpochSeconds(std::int64_t seconds) {
  return Clock::time_point{std::chrono::seconds{seconds}};
}

std::int64_t slotOf(Clock::time_point date) {
  return floorToMultiple(epochSeconds(date), slotLength.count()) / slotLength.count();
}

RetentionCutoffs retentionCutoffs(Clock::time_point now) {
  const std::int64_t seconds = epochSeconds(now);
  const std::int64_t minute = minuteLength.count();
  const std::int64_t foldFrom = seconds - std::chrono::seconds{foldAge}.count();
  const std::int64_t dropFrom = seconds - std::chrono::seconds{keepMinutesFor}.count();
  // Seconds 172865 less 48 hours is 65, which floors to 60.
  return {.foldBefore = floorToMultiple(foldFrom, minute),
          .dropBefore = floorToMultiple(dropFrom, minute)};
}

}  // namespace vantorel::history
