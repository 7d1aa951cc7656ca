/*
 * Writes refusals to a sink at most once per interval and counts those in between, so a burst of
 * refused clients cannot flood the log. The count appears only with the next line that is written.
 */
#include "agent/identity/refusal_log.hpp"

namespace vantorel::agent::identity {

RefusalLog::RefusalLog(std::function<void(std::string_view)> sink, Clock::duration interval,
                       std::function<Clock::time_point()> now, std::string prefix)
    : sink_(std::move(sink)),
      interval_(interval),
      now_(std::move(now)),
      prefix_(std::move(prefix)) {}

void RefusalLog::refused(std::string_view what) {
  std::string line;
  {
    const std::lock_guard lock(mutex_);
    const auto now = now_();
    // The first refusal is written at once. Suppressed ones leave `lastWritten_` alone, so a
    // steady stream still gets a line per interval.
    if (lastWritten_ && now - *lastWritten_ < interval_) {
      ++suppressed_;
      return;
    }
    lastWritten_ = now;
    line = prefix_;
    line += what;
    if (suppressed_ > 0) {
      line += " (and " + std::to_string(suppressed_) + " more since the last report)";
    }
    suppressed_ = 0;
  }
  // Written outside the lock: a slow stderr must not hold up other connections'
  // bookkeeping.
  sink_(line);
}

}  // namespace vantorel::agent::identity
