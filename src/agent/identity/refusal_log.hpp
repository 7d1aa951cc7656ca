#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::agent::identity {

// Keeps refused connections from flooding the log: the first refusal is written at
// once, later ones at most one per interval, each written line saying how many were
// left out since the previous one. Thread-safe.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration defaultInterval = std::chrono::seconds(10);

  // `sink` receives whole lines without the newline.
  explicit RefusalLog(std::function<void(std::string_view)> sink,
                      Clock::duration interval = defaultInterval,
                      std::function<Clock::time_point()> now = &Clock::now,
                      std::string prefix = "refused a client: ");

  void refused(std::string_view what);

 private:
  std::function<void(std::string_view)> sink_;
  Clock::duration interval_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::optional<Clock::time_point> lastWritten_;
  std::size_t suppressed_ = 0;
  std::string prefix_;
};

}  // namespace vantorel::agent::identity
