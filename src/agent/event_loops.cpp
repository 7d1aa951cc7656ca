/*
 * Runs a set of io_contexts on one thread each and brings them down in stages. Each loop's work
 * guard keeps run() from returning while the loop is idle, so only stop() ends a thread. join()
 * therefore has to follow stop(), and shutDown() has to follow join(), when no thread runs
 * handlers any more.
 */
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

namespace {

void runLoop(asio::io_context& context, const EventLoops::OnError& onError) {
  // An exception that leaves run() does not stop the context, so run() can be called again without
  // a restart.
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& error) {
      // One connection's failure must not take the others down; keep serving.
      if (onError) {
        onError(error);
      }
    }
  }
}

}  // namespace

void EventLoops::start(const OnError& onError, std::size_t first) {
  for (std::size_t i = first; i < loops_.size(); ++i) {
    // The pointer stays valid because each Loop sits in its own heap allocation; onError is copied
    // into every thread.
    threads_.emplace_back([context = &loops_[i]->context, onError] { runLoop(*context, onError); });
  }
}

void EventLoops::run(const OnError& onError) {
  start(onError, 1);
  if (!loops_.empty()) {
    runLoop(loops_.front()->context, onError);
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
