#include "agent/event_loops.hpp"

#include <utility>

namespace vantorel::agent {

EventLoops::EventLoops(std::size_t count) {
  loops_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    loops_.push_back(std::make_unique<Loop>());
  }
}

EventLoops::~EventLoops() {
  stop();
  join();
  shutDown();
}

asio::any_io_executor EventLoops::executor(std::size_t index) const {
  return loops_.at(index)->context.get_executor();
}

std::vector<asio::any_io_executor> EventLoops::executors() const {
  std::vector<asio::any_io_executor> all;
  all.reserve(loops_.size());
  for (const auto& loop : loops_) {
    all.emplace_back(loop->context.get_executor());
  }
  return all;
}

void EventLoops::start(const OnError& onError) {
  for (const auto& loop : loops_) {
    threads_.emplace_back([context = &loop->context, onError] {
      for (;;) {
        try {
          context->run();
          return;
        } catch (const std::exception& error) {
          // One connection's failure must not take the others down; keep serving.
          if (onError) {
            onError(error);
          }
        }
      }
    });
  }
}

void EventLoops::join() {
  for (auto& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  threads_.clear();
}

void EventLoops::stop() {
  for (const auto& loop : loops_) {
    loop->context.stop();
  }
}

void EventLoops::shutDown() {
  for (const auto& loop : loops_) {
    loop->context.shutDown();
  }
}

}  // namespace vantorel::agent
