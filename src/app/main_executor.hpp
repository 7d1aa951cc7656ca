#pragma once

#include <chrono>
#include <functional>

namespace vantorel::app {

// Runs work on the thread that owns the user interface (the "main thread"). The model
// posts everything that touches its fields through this, so that a GUI main loop can
// drive it in the application and a test can drive it by hand.
class MainExecutor {
 public:
  virtual ~MainExecutor() = default;

  // Runs `work` on the main thread, after the current callback returns. Callable from
  // any thread. Work posted from one thread runs in the order it was posted.
  virtual void post(std::function<void()> work) = 0;

  // Runs `work` on the main thread once `delay` has passed on the steady clock.
  // Callable from any thread.
  virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Runs work in the background, one piece at a time and in submission order. The
// sensor reads of the model go through this so that they never run on the main thread.
class SerialExecutor {
 public:
  virtual ~SerialExecutor() = default;

  // Queues `work`; callable from any thread.
  virtual void submit(std::function<void()> work) = 0;
};

}  // namespace vantorel::app
