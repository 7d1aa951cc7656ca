/*
 * Checks that SharedReads runs one read at a time and answers a request from a read that started
 * after the request came. GatedReader supplies the read function and holds a read open until the
 * test releases its number; Answer supplies the reply callback and records what it was given and
 * how often. Requests enter through request(), the reads run on a thread pool, and the test
 * follows both through the helpers. Each helper guards its state with its own mutex, because pool
 * threads and test threads both touch it.
 */
#include "agent/shared_reads.hpp"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::agent {
namespace {

using namespace std::chrono_literals;

// A reader whose reads the test lets through one at a time. Read N answers "read N",
// absent or an exception, as the test scripts it.
class GatedReader {
 public:
  enum class Outcome { value, absent, fails };

  // The returned function keeps a pointer to this reader, which must therefore outlive the reads.
  // Reads are numbered from 1 in the order they start.
  SharedReads::Read read() {
    return [this]() -> SharedReads::Reading {
      std::unique_lock guard(lock_);
      const int number = ++started_;
      // Raised before the wait and lowered after it. The wait gives up the lock, so a read
      // entering beside a held one finds running_ at 2 and marks the overlap for good.
      if (++running_ > 1) {
        overlapped_ = true;
      }
      changed_.notify_all();
      // There is no time limit: a read that is not released keeps its pool thread, and a join of
      // that pool, waiting.
      changed_.wait(guard, [&] { return released_ >= number; });
      --running_;
      ++ended_;
      changed_.notify_all();
      // Read 1 takes script_[0]. A read beyond the end of the script gives a value, so a test
      // without a script gets values throughout.
      const Outcome outcome =
          static_cast<std::size_t>(number) <= script_.size() ? script_[number - 1] : Outcome::value;
      // running_ is already lowered here, so a read that throws does not count as still running.
      if (outcome == Outcome::fails) {
        throw std::runtime_error("the sensors went away");
      }
      if (outcome == Outcome::absent) {
        return std::nullopt;
      }
      return "read " + std::to_string(number);
    };
  }

  // To be set before the reads it covers are released, because a read looks up its outcome after
  // the gate.
  void script(std::vector<Outcome> outcomes) {
    const std::lock_guard guard(lock_);
    script_ = std::move(outcomes);
  }

  // Waits until read `number` has started; false after a while.
  bool started(int number) {
    std::unique_lock guard(lock_);
    // Also true once a later read has started. The limit turns a read that does not start into a
    // failed check instead of a hang.
    return changed_.wait_for(guard, 10s, [&] { return started_ >= number; });
  }
  // Lets read `number` (and any before it) end.
  void release(int number) {
    const std::lock_guard guard(lock_);
    // The maximum keeps the gate from closing again: release(3) after release(1000) changes
    // nothing. A number may be released before its read starts, which then passes without waiting.
    released_ = std::max(released_, number);
    changed_.notify_all();
  }
  int startedCount() {
    const std::lock_guard guard(lock_);
    return started_;
  }
  bool overlapped() {
    const std::lock_guard guard(lock_);
    return overlapped_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Outcome> script_;
  int started_ = 0;
  int released_ = 0;
  int running_ = 0;
  int ended_ = 0;
  bool overlapped_ = false;
};

// The answers of one request: what it got and how often.
class Answer {
 public:
  SharedReads::Reply reply() {
    // The callback points at this Answer, which must stay in place until it has been called.
    return [this](const SharedReads::Reading& reading) {
      const std::lock_guard guard(lock_);
      ++calls_;
      reading_ = reading;
      // Notified under the lock, so a waiter cannot return, and perhaps destroy the Answer, before
      // notify_all() is done.
      changed_.notify_all();
    };
  }
  // The reading, once answered; absent (outer) when no answer came in time.
  std::optional<SharedReads::Reading> wait(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock guard(lock_);
    // Looks at calls_ and not at reading_, because an absent reading is an answer too.
    if (!changed_.wait_for(guard, timeout, [&] { return calls_ > 0; })) {
      return std::nullopt;
    }
    return reading_;
  }
  int calls() {
    const std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  SharedReads::Reading reading_;
};

using Reading = std::optional<SharedReads::Reading>;

Reading value(const std::string& text) {
  return SharedReads::Reading(text);
}

class SharedReadsTest : public ::testing::Test {
 protected:
  ~SharedReadsTest() override {
    // Whatever a test left waiting may end now.
    reader_.release(1000);
    // Joined in the destructor's body, while reader_ is still there for the reads that use it.
    pool_.join();
  }

  // Declared ahead of reads_, which is built from reader_.read() and the pool's executor; members
  // are built in this order and destroyed in reverse.
  GatedReader reader_;
  // More than one thread: one read at a time must come from SharedReads itself.
  asio::thread_pool pool_{3};
  std::shared_ptr<SharedReads> reads_ =
      std::make_shared<SharedReads>(pool_.get_executor(), reader_.read());
};

TEST_F(SharedReadsTest, RequestsArrivingDuringAReadAreAnsweredTogetherByTheNext) {
  Answer first;
  reads_->request(first.reply());
  ASSERT_TRUE(reader_.started(1)) << "a request with no read running starts one";

  // Read 1 is held at the gate, so both of these arrive while a read is running.
  Answer second;
  Answer third;
  reads_->request(second.reply());
  reads_->request(third.reply());
  // Gives a wrong early answer or a second read time to show; correct behaviour passes however
  // short the pause is.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(second.calls(), 0) << "answered by a read that began before it came";
  EXPECT_EQ(reader_.startedCount(), 1) << "a second read ran beside the first";

  reader_.release(1);
  EXPECT_EQ(first.wait(), value("read 1"));
  ASSERT_TRUE(reader_.started(2)) << "the waiting requests start the next read";
  EXPECT_EQ(second.calls(), 0);
  reader_.release(2);
  EXPECT_EQ(second.wait(), value("read 2"));
  EXPECT_EQ(third.wait(), value("read 2")) << "waiting requests share one read";

  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(reader_.startedCount(), 2) << "no read without a request";
  EXPECT_EQ(first.calls(), 1);
  EXPECT_EQ(second.calls(), 1);
  EXPECT_EQ(third.calls(), 1);
  EXPECT_FALSE(reader_.overlapped());
}

TEST_F(SharedReadsTest, RequestAfterAReadEndedGetsAReadOfItsOwn) {
  Answer first;
  reads_->request(first.reply());
  // This may come before read 1 has started, as the gate remembers the number.
  reader_.release(1);
  ASSERT_EQ(first.wait(), value("read 1"));

  Answer later;
  reads_->request(later.reply());
  ASSERT_TRUE(reader_.started(2)) << "an ended read's answer is never handed out again";
  reader_.release(2);
  EXPECT_EQ(later.wait(), value("read 2"));
}

TEST_F(SharedReadsTest, EveryWaiterGetsTheSameFailureAndTheNextReadStillRuns) {
  struct Case {
    const char* name;
    GatedReader::Outcome outcome;
  };
  // Each case is the second read of its own SharedReads: the first request starts read
  // 1, two more wait for read 2, which fails; a fourth request after that gets read 3.
  const std::vector<Case> cases = {
      {"no reading", GatedReader::Outcome::absent},
      {"the read throws", GatedReader::Outcome::fails},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A reader of its own starts the numbering at 1 again, so the script fits each case; the
    // fixture's reader stays idle.
    GatedReader reader;
    reader.script({GatedReader::Outcome::value, testCase.outcome, GatedReader::Outcome::value});
    // With a single thread, whatever follows a failed read has to run on the thread the failure
    // happened on.
    asio::thread_pool pool(1);
    auto reads = std::make_shared<SharedReads>(pool.get_executor(), reader.read());

    Answer first;
    reads->request(first.reply());
    ASSERT_TRUE(reader.started(1));
    // Built at full size, since an Answer holds a mutex and can be neither copied nor moved, and
    // the callbacks point at the elements.
    std::vector<Answer> waiters(2);
    for (auto& waiter : waiters) {
      reads->request(waiter.reply());
    }
    // Lets reads 1 and 2 through together. Both waiters came while read 1 was held, so read 2 is
    // theirs.
    reader.release(2);
    EXPECT_EQ(first.wait(), value("read 1"));
    for (auto& waiter : waiters) {
      EXPECT_EQ(waiter.wait(), Reading(SharedReads::Reading())) << "each waiter hears of it";
      EXPECT_EQ(waiter.calls(), 1);
    }

    Answer after;
    reads->request(after.reply());
    reader.release(3);
    EXPECT_EQ(after.wait(), value("read 3")) << "a failed read leaves the reads stuck";
    // Ends the pool's thread while the reader and the answers still exist.
    pool.join();
  }
}

TEST_F(SharedReadsTest, ConcurrentRequestsAreEachAnsweredOnceByAReadThatStartedAfterThem) {
  // 1 << 20 is 1048576, far above the 8 * 200 = 1600 requests, so the gate holds up no read and
  // starts and ends race freely.
  reader_.release(1 << 20);
  constexpr int clients = 8;
  constexpr int callsEach = 200;
  std::atomic<int> stale{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  threads.reserve(clients);
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&] {
      for (int call = 0; call < callsEach; ++call) {
        // Reads numbered up to here began before this request: none may answer it.
        const int startedBefore = reader_.startedCount();
        Answer answer;
        reads_->request(answer.reply());
        const auto reading = answer.wait();
        // Leaving early keeps the total below 1600, so the check after the threads are joined
        // fails.
        if (!reading || !*reading) {
          return;
        }
        // "read 17" without its first five characters is "17".
        const int number = std::stoi((*reading)->substr(5));
        // With startedBefore at 4, an answer from read 4 is stale and read 5 is the first that may
        // serve.
        if (number <= startedBefore) {
          ++stale;
        }
        // Adds the number of calls and not 1, so a second call seen by now would push the total
        // over 1600.
        answered += answer.calls();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(answered, clients * callsEach);
  EXPECT_EQ(stale, 0);
  EXPECT_FALSE(reader_.overlapped());
  // Shared reads make this smaller than the number of requests; a larger count would mean reads
  // nobody asked for.
  EXPECT_LE(reader_.startedCount(), clients * callsEach);
}

}  // namespace
}  // namespace vantorel::agent
