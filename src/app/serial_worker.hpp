#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/main_executor.hpp"

namespace vantorel::app {

// A SerialExecutor backed by one thread of its own. Destruction waits for the piece of
// work that is running and drops what has not started; it must not happen on the
// worker's own thread.
class SerialWorker final : public SerialExecutor {
 public:
  SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  ~SerialWorker() override;

  void submit(std::function<void()> work) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vantorel::app
