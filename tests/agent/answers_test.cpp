/*
 * Checks the replies of Answers by calling it directly on a rig's agent, without a socket or a
 * call to listen(). Requests that need no reading or look-up must answer before they return; the
 * others answer from another thread, and the agent's working() count must cover them until their
 * reply is out. A ReplyProbe carries the reply from that thread to the test. Gated or slowed
 * sources hold a request open long enough for the test to look at it halfway.
 */
#include "agent/answers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_test_support.hpp"
#include "sensors/memory_smc_driver.hpp"
#include "sensors/smc_reader.hpp"
#include "sensors/snapshot_json.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using sensors::TemperatureService;

// Collects the replies of one request; the test fails on a second one.
template <typename T>
class ReplyProbe {
 public:
  // The callback points back to this probe, so the probe must stay in place and outlive the
  // request. A second reply is reported as a failure but not passed on, since setting the promise
  // twice would throw on the replying thread.
  std::function<void(T)> callback() {
    return [this](T value) {
      const int count = ++calls_;
      EXPECT_EQ(count, 1) << "replied more than once";
      if (count == 1) {
        // Stored before the promise is set, so a test that has seen wait() return a value can read
        // it without a lock.
        replyThread_ = std::this_thread::get_id();
        promise_.set_value(std::move(value));
      }
    };
  }
  // Call this once per probe: a promise gives out its future a single time, and a second
  // get_future throws. An absent result means no reply in time; where T is itself optional, a
  // reply of nothing is a present outer value holding an absent inner one.
  std::optional<T> wait(std::chrono::milliseconds timeout = 10s) {
    auto future = promise_.get_future();
    if (future.wait_for(timeout) != std::future_status::ready) {
      return std::nullopt;
    }
    return future.get();
  }
  int calls() const { return calls_; }
  std::thread::id replyThread() const { return replyThread_; }

 private:
  std::atomic<int> calls_{0};
  std::promise<T> promise_;
  std::thread::id replyThread_;
};

std::unique_ptr<sensors::SensorReader> fanOnlyReader() {
  auto driver = std::make_unique<sensors::MemorySMCDriver>();
  driver->setUInt8("FNum", 1);
  // The fraction shows the conversion to whole numbers: 1234.4 is expected as 1234 in the JSON.
  driver->setFloat("F0Ac", 1234.4F);
  return std::make_unique<sensors::SensorReader>(
      nullptr, std::make_unique<sensors::SMCReader>(std::move(driver)));
}

TEST(Answers, VersionRepliesOneAtOnceOnEitherService) {
  AgentRig rig(readerWith(std::nullopt));
  for (const bool readsActivationLock : {true, false}) {
    Answers answers(rig.agentPointer(), readsActivationLock);
    ReplyProbe<std::int64_t> probe;
    answers.versionWithReply(probe.callback());
    // The count is checked before wait(), which would otherwise hide a reply that came late from
    // another thread.
    EXPECT_EQ(probe.calls(), 1) << "answered before returning";
    EXPECT_EQ(probe.wait(), 1);
    EXPECT_EQ(rig.agent().working(), 0);
  }
}

TEST(Answers, ReleaseVersionRepliesTheBundlesTextOrNothing) {
  for (const auto& version : {std::optional<std::string>("2.3.1"), std::optional<std::string>()}) {
    AgentSettings settings;
    settings.releaseVersion = version;
    AgentRig rig(readerWith(std::nullopt), settings);
    Answers answers(rig.agentPointer(), false);
    ReplyProbe<std::optional<std::string>> probe;
    answers.releaseVersionWithReply(probe.callback());
    EXPECT_EQ(probe.calls(), 1);
    // The outer optional is always present here, so a missing version must arrive as a reply of
    // nothing; a timeout would not compare equal.
    EXPECT_EQ(probe.wait(), std::optional<std::optional<std::string>>(version));
    EXPECT_EQ(rig.agent().working(), 0);
  }
}

TEST(Answers, ReadSensorsRepliesJsonOnlyWhenTheReadingHoldsSomething) {
  struct Case {
    const char* name;
    // A function rather than a reader, because each rig takes ownership of the reader it is given.
    std::function<std::unique_ptr<sensors::SensorReader>()> reader;
    // The JSON without its date, which changes with every run and is checked separately; absent
    // when the reply must hold nothing.
    std::optional<std::string> expectedWithoutDate;
  };
  const std::vector<Case> cases = {
      {"no source at all", [] { return readerWith(std::nullopt); }, std::nullopt},
      // Samples that feed no field leave the reading empty.
      {"samples that feed nothing",
       [] {
         return readerWith(std::vector<TemperatureService>{{"acpitz temp1", 40.0}});
       },
       std::nullopt},
      {"implausible chip value",
       [] {
         return readerWith(std::vector<TemperatureService>{{"tdie chip", 400.0}});
       },
       std::nullopt},
      {"chip temperature", [] { return chipReader(); },
       R"({"chipCelsius":47.3,"fanRPM":[],"version":2})"},
      {"fans only", fanOnlyReader, R"({"fanRPM":[1234],"version":2})"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    AgentRig rig(testCase.reader());
    Answers answers(rig.agentPointer(), false);
    ReplyProbe<std::optional<std::string>> probe;
    const auto before = std::chrono::system_clock::now();
    answers.readSensorsWithReply(probe.callback());
    const auto reply = probe.wait();
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_NE(probe.replyThread(), std::this_thread::get_id()) << "read on the caller's thread";
    if (!testCase.expectedWithoutDate) {
      EXPECT_EQ(*reply, std::nullopt);
    } else {
      ASSERT_TRUE(*reply);
      auto document = nlohmann::json::parse(**reply);
      const auto date = sensors::parseInternetDate(document["date"].get<std::string>());
      ASSERT_TRUE(date);
      // The lower bound is cut to whole seconds like the date in the text: a reading taken at
      // 12:00:05.7 and dated 12:00:05 would otherwise seem older than the request.
      EXPECT_GE(*date, std::chrono::floor<std::chrono::seconds>(before));
      EXPECT_LE(*date, after);
      document.erase("date");
      // The JSON library keeps object keys sorted and dumps without spaces, so the text can be
      // compared directly. The chip's 47.25 is expected rounded to 47.3.
      EXPECT_EQ(document.dump(), *testCase.expectedWithoutDate);
    }
    EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
    // Checked again once the work has ended, to catch a second reply that came after wait()
    // returned.
    EXPECT_EQ(probe.calls(), 1);
  }
}

TEST(Answers, ReadSensorsCountsAsWorkUntilAfterItsReply) {
  // The delay keeps the read going while the test thread checks working() right after the request;
  // an instant read might already be finished.
  AgentRig rig(chipReader(200ms));
  Answers answers(rig.agentPointer(), false);
  std::promise<std::int64_t> workingDuringReply;
  answers.readSensorsWithReply([&](const std::optional<std::string>&) {
    // Sampled inside the reply callback: the request must still count as 1 there and drop to 0
    // only afterwards.
    workingDuringReply.set_value(rig.agent().working());
  });
  EXPECT_EQ(rig.agent().working(), 1) << "work starts before the request returns";
  auto future = workingDuringReply.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), 1);
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

TEST(Answers, ReadSensorsFinishesWhenItsConnectionIsGone) {
  // The delay gives the block below time to drop its Answers while the read is still under way.
  AgentRig rig(chipReader(100ms));
  std::atomic<int> replies{0};
  {
    auto answers = std::make_shared<Answers>(rig.agentPointer(), false);
    answers->readSensorsWithReply([&replies](const std::optional<std::string>&) { ++replies; });
  }
  // The Answers is gone before the read ends; the work still ends and replies once.
  EXPECT_TRUE(eventually([&] { return replies == 1 && rig.agent().working() == 0; }));
}

// An absent reply and a reading without a chip value both give 0.0, which matches none of the
// expected temperatures.
double chipCelsiusOf(const std::optional<std::string>& json) {
  return json ? nlohmann::json::parse(*json).value("chipCelsius", 0.0) : 0.0;
}

TEST(Answers, ReadSensorsWaitingBehindAReadShareTheNextAndEachCountsAsWork) {
  auto source = std::make_unique<GatedSource>();
  // Taken before the source is moved away; the rig's reader owns it from then on, so the reference
  // holds as long as the rig does.
  GatedSource& gate = *source;
  AgentRig rig(readerOver(std::move(source)));
  Answers answers(rig.agentPointer(), false);
  ReplyProbe<std::optional<std::string>> first;
  answers.readSensorsWithReply(first.callback());
  // The first read must have started before the others ask, or they could be served by that same
  // read and the expected 42.0 would not come.
  ASSERT_TRUE(gate.listed(1));
  // Made at its final size: a probe cannot be moved, and the callbacks point at the elements.
  std::vector<ReplyProbe<std::optional<std::string>>> waiting(3);
  for (auto& probe : waiting) {
    answers.readSensorsWithReply(probe.callback());
  }
  // One request being read and three waiting behind it make 4.
  EXPECT_EQ(rig.agent().working(), 4) << "a request waiting for a read is work";

  gate.open();
  // Listing 1 reads 40 + 1 degrees and listing 2 reads 40 + 2, so the value tells which read
  // answered. A timeout turns into an absent reply and fails as 0.0.
  EXPECT_EQ(chipCelsiusOf(first.wait().value_or(std::nullopt)), 41.0);
  for (auto& probe : waiting) {
    EXPECT_EQ(chipCelsiusOf(probe.wait().value_or(std::nullopt)), 42.0)
        << "not answered by the read that ran when it came";
  }
  EXPECT_EQ(gate.listings(), 2) << "the waiting requests share one read";
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

// Counts its look-ups, atomically because they run away from the test thread, and takes 50 ms for
// each so that a test can see one in progress.
class FakeActivationLock final : public ActivationLockSource {
 public:
  explicit FakeActivationLock(std::optional<bool> value) : value_(value) {}
  std::optional<bool> readActivationLock() override {
    ++calls;
    std::this_thread::sleep_for(50ms);
    return value_;
  }
  std::atomic<int> calls{0};

 private:
  std::optional<bool> value_;
};

TEST(Answers, ActivationLockOnlyWhereAllowedAndKnown) {
  struct Case {
    const char* name;
    bool readsActivationLock;
    bool withSource;
    std::optional<bool> sourceValue;
    std::optional<bool> expected;
    // Whether the source is to be asked at all. It tells apart rows with the same absent answer: a
    // refusal, and a look-up that found nothing.
    bool looksUp;
  };
  const std::vector<Case> cases = {
      {"widgets service, never asks", false, true, true, std::nullopt, false},
      {"app service without a way to find out", true, false, std::nullopt, std::nullopt, false},
      {"app service, enabled", true, true, true, true, true},
      {"app service, disabled", true, true, false, false, true},
      {"app service, report does not say", true, true, std::nullopt, std::nullopt, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto source = std::make_shared<FakeActivationLock>(testCase.sourceValue);
    AgentSettings settings;
    // The source exists in every row but is handed over only in some, so its call count can be
    // checked for all of them.
    if (testCase.withSource) {
      settings.activationLock = source;
    }
    AgentRig rig(readerWith(std::nullopt), settings);
    const double before = rig.agent().lastActivity();
    Answers answers(rig.agentPointer(), testCase.readsActivationLock);
    ReplyProbe<std::optional<bool>> probe;
    answers.readActivationLockWithReply(probe.callback());
    if (!testCase.looksUp) {
      EXPECT_EQ(probe.calls(), 1) << "a refusal answers at once";
      EXPECT_EQ(rig.agent().working(), 0);
    }
    EXPECT_EQ(probe.wait(), std::optional<std::optional<bool>>(testCase.expected));
    // The work has to be over before the call count and the last activity are compared.
    EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
    EXPECT_EQ(source->calls, testCase.looksUp ? 1 : 0);
    if (testCase.looksUp) {
      EXPECT_GT(rig.agent().lastActivity(), before) << "a look-up counts as activity";
    } else {
      EXPECT_EQ(rig.agent().lastActivity(), before) << "a refusal postpones nothing";
    }
  }
}

TEST(Answers, ActivationLockLookUpsRunSideBySide) {
  auto source = std::make_shared<FakeActivationLock>(true);
  AgentSettings settings;
  settings.activationLock = source;
  AgentRig rig(readerWith(std::nullopt), settings);
  Answers answers(rig.agentPointer(), true);
  ReplyProbe<std::optional<bool>> first;
  ReplyProbe<std::optional<bool>> second;
  answers.readActivationLockWithReply(first.callback());
  answers.readActivationLockWithReply(second.callback());
  // Both look-ups must still be counted here, which relies on the source's 50 ms outlasting the
  // two requests.
  EXPECT_EQ(rig.agent().working(), 2);
  EXPECT_EQ(first.wait(), std::optional<std::optional<bool>>(true));
  EXPECT_EQ(second.wait(), std::optional<std::optional<bool>>(true));
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

}  // namespace
}  // namespace vantorel::agent
