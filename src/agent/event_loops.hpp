#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::agent {

// Event loops that each run on one thread of their own. Work given to one loop never
// moves to another thread: a loop that reads a request and answers it at once does so
// without waking any other thread, and needs no strand for its state.
class EventLoops {
 public:
  // Called with an exception that a handler let out; the loop then goes on.
  using OnError = std::function<void(const std::exception&)>;

  explicit EventLoops(std::size_t count);
  // Stops the loops, waits for their threads and shuts them down.
  ~EventLoops();

  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  std::size_t size() const { return loops_.size(); }
  asio::any_io_executor executor(std::size_t index) const;
  std::vector<asio::any_io_executor> executors() const;

  // Starts each loop's thread; the loops run until stop(), also while they have
  // nothing to do.
  void start(const OnError& onError) { start(onError, 0); }
  // The same, with the first loop on the calling thread: returns once it has stopped
  // (the others run on until stop()). Spares a thread that would only wait.
  void run(const OnError& onError);
  // Waits until every loop thread has ended.
  void join();
  void stop();
  // Destroys every handler still queued on a stopped loop, while every loop still
  // exists: a handler on one loop may hold a connection that belongs to another.
  void shutDown();

 private:
  // A context whose handlers can be dropped before it is destroyed.
  class Context : public asio::io_context {
   public:
    Context() : asio::io_context(1) {}
    void shutDown() { shutdown(); }
  };
  struct Loop {
    Context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    // A loop opens its descriptors (epoll, wake-up event, timer) with its first timer or
    // socket. Opened here, at start-up, they are there from the beginning instead of
    // turning up with some later connection as if it had left them behind.
    asio::steady_timer opener{context};
  };
  void start(const OnError& onError, std::size_t first);

  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::thread> threads_;
};

// Hands out the executors of some loops in turn, from any thread: spreads connections
// over the loops, whichever listener took them.
class LoopRotation {
 public:
  explicit LoopRotation(std::vector<asio::any_io_executor> loops) : loops_(std::move(loops)) {}

  bool empty() const { return loops_.empty(); }
  // The next loop's executor; only when not empty().
  asio::any_io_executor next() {
    return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
  }

 private:
  std::vector<asio::any_io_executor> loops_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace vantorel::agent
