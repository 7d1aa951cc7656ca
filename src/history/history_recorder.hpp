#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "history/history_store.hpp"

namespace vantorel::history {

// Keeps the readings of a long-running program (the window, the indicator) on a thread of
// its own, so that neither the thread that draws nor the one that polls ever waits for the
// file. When the store cannot be written (full disk, read-only folder), the recording
// pauses with one line and resumes, with one more, once a reading can be stored again.
class HistoryRecorder {
 public:
  // Readings that wait beyond this (a file locked for minutes) make room, oldest first.
  static constexpr std::size_t queueLimit = 120;

  HistoryRecorder(std::unique_ptr<HistoryStore> store, Say say,
                  std::function<Clock::time_point()> now);
  // Stores what is waiting (unless a reading cannot be stored), then ends the thread.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // Queues the reading and returns at once. Safe from any thread.
  void record(const sensors::MacSensors& snapshot);

  // Waits until every reading queued so far has been dealt with.
  void flush();

 private:
  void run();

  std::unique_ptr<HistoryStore> store_;
  Say say_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<sensors::MacSensors> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  bool paused_ = false;  // the writer thread's own
  std::thread thread_;
};

}  // namespace vantorel::history
