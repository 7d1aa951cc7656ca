#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantorel::agent {

// Threads for slow work (sensor reads, client checks, hashing, profiler look-ups) that
// exist only while there is some: a task starts a thread when none is free and fewer
// than `maximum` run; a thread that found nothing to do for `linger` ends. An idle agent
// so keeps no thread for work it is not doing. Tasks run in the order they came, each on
// one of the threads; they are never run on the thread that posts them.
class DemandThreads {
 public:
  static constexpr std::chrono::milliseconds defaultLinger{2000};

  explicit DemandThreads(std::size_t maximum, std::chrono::milliseconds linger = defaultLinger);
  // Drops the tasks not yet started, waits for the running ones and joins every thread.
  ~DemandThreads();
  DemandThreads(const DemandThreads&) = delete;
  DemandThreads& operator=(const DemandThreads&) = delete;

  // An asio executor that posts to these threads (never blocking the caller).
  class Executor {
   public:
    explicit Executor(DemandThreads& threads) noexcept : threads_(&threads) {}

    template <typename Function>
    void execute(Function&& function) const {
      threads_->post(Task(std::forward<Function>(function)));
    }
    asio::execution_context& query(asio::execution::context_t /*unused*/) const noexcept {
      return threads_->context_;
    }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t /*unused*/) {
      return asio::execution::blocking.never;
    }
    Executor require(asio::execution::blocking_t::never_t /*unused*/) const noexcept {
      return *this;
    }
    bool operator==(const Executor& other) const noexcept { return threads_ == other.threads_; }
    bool operator!=(const Executor& other) const noexcept { return threads_ != other.threads_; }

   private:
    DemandThreads* threads_;
  };

  Executor get_executor() noexcept { return Executor(*this); }

  // How many threads run now (busy or lingering), for tests.
  std::size_t threadCount() const;

 private:
  // A move-only task.
  class Task {
   public:
    template <typename Function,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Function>, Task>>>
    explicit Task(Function&& function)
        : held_(std::make_unique<Held<std::decay_t<Function>>>(std::forward<Function>(function))) {}
    void operator()() { held_->run(); }

   private:
    struct Base {
      virtual ~Base() = default;
      virtual void run() = 0;
    };
    template <typename Function>
    struct Held final : Base {
      explicit Held(Function&& given) : function(std::move(given)) {}
      explicit Held(const Function& given) : function(given) {}
      void run() override { function(); }
      Function function;
    };
    std::unique_ptr<Base> held_;
  };

  void post(Task task);
  void work();
  // Joins the threads that have ended; under the lock.
  void reapEnded();

  const std::size_t maximum_;
  const std::chrono::milliseconds linger_;
  asio::execution_context context_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace vantorel::agent
