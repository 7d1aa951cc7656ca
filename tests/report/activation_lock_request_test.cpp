// The Activation Lock request from socket to child process: an in-process agent on its
// real sockets and threads, with fixture scripts in the profiler's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "agent/activation_lock_profiler.hpp"
#include "agent_test_support.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;

// Replies are compared as whole texts, so a change of spacing or member order in the agent's
// encoding fails these tests even where the meaning stays the same.
const std::string enabledReply = R"({"parameters":{"enabled":true}})";
const std::string disabledReply = R"({"parameters":{"enabled":false}})";
// An unstated lock is an empty parameters object, distinct from false. A failed look-up is
// answered the same way, so a caller cannot tell the two apart.
const std::string noValueReply = R"({"parameters":{}})";

std::string script(const std::string& name) {
  return std::string(VANTOREL_FIXTURES_DIR) + "/profiler/scripts/" + name;
}

AgentSettings withProfiler(const std::string& path, std::chrono::duration<double> limit = 10.0s) {
  AgentSettings settings;
  settings.activationLock = std::make_shared<ProfilerActivationLock>(path, limit);
  return settings;
}

// Points VANTOREL_TEST_RUN_DIR at a fresh folder for one test; lock_after_peer.sh
// leaves one file there per run.
class RunFolder {
 public:
  // Declare a RunFolder before the AgentRig: the variable is then set before the agent's threads
  // start and, as locals are destroyed in reverse order, unset only after the rig is gone.
  RunFolder() { ::setenv("VANTOREL_TEST_RUN_DIR", folder_.path().c_str(), 1); }
  ~RunFolder() { ::unsetenv("VANTOREL_TEST_RUN_DIR"); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Counts every entry in the folder, so a script that left two files per run would double the
  // figure.
  std::size_t runs() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      ++count;
    }
    return count;
  }

 private:
  TempDir folder_;
};

TEST(ActivationLockRequest, AppServiceAnswersWhatTheProfilerReports) {
  const struct {
    const char* script;
    const std::string& reply;
  } cases[] = {
      {"lock_enabled.sh", enabledReply},    {"lock_disabled.sh", disabledReply},
      {"lock_unknown.sh", noValueReply},     // the report does not state the lock
      {"silent_success.sh", noValueReply},   // no property list at all
      {"print_then_fail.sh", noValueReply},  // non-zero exit status
      {"does_not_exist.sh", noValueReply},   // cannot be started
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    AgentRig rig(readerWith(std::nullopt), withProfiler(script(c.script)));
    ASSERT_TRUE(rig.listen());
    // Read before the call, so that the comparison at the end covers what this request did.
    const double before = rig.agent().lastActivity();
    RawPeer app(rig.appSocket());
    ASSERT_TRUE(app.connected());
    app.call(sensorsCall("ReadActivationLock"));
    EXPECT_EQ(app.reply(), c.reply);
    // The count may drop a moment after the reply is out, so it is polled instead of read once.
    EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
    EXPECT_GT(rig.agent().lastActivity(), before) << "the look-up counts as work";
  }
}

TEST(ActivationLockRequest, WidgetsServiceAnswersNothingWithoutRunningTheProfiler) {
  RunFolder runs;
  AgentRig rig(readerWith(std::nullopt), withProfiler(script("lock_after_peer.sh")));
  ASSERT_TRUE(rig.listen());
  const double before = rig.agent().lastActivity();
  RawPeer widgets(rig.widgetsSocket());
  ASSERT_TRUE(widgets.connected());
  widgets.call(sensorsCall("ReadActivationLock"));
  EXPECT_EQ(widgets.reply(), noValueReply);
  EXPECT_EQ(rig.agent().working(), 0);
  EXPECT_EQ(rig.agent().lastActivity(), before) << "a refusal postpones no idle exit";
  // A profiler started in spite of the refusal gets time to leave its file; counting at once could
  // see 0 too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(runs.runs(), 0u);
}

TEST(ActivationLockRequest, ProfilerPastItsLimitAnswersNothing) {
  for (const char* name : {"hang.sh", "ignore_term.sh"}) {
    SCOPED_TRACE(name);
    AgentRig rig(readerWith(std::nullopt), withProfiler(script(name), 0.5s));
    ASSERT_TRUE(rig.listen());
    RawPeer app(rig.appSocket());
    ASSERT_TRUE(app.connected());
    app.call(sensorsCall("ReadActivationLock"));
    // Seeing 1 first shows that a look-up really began; without it, the final wait for 0 would
    // also pass on an agent that ran nothing.
    EXPECT_TRUE(eventually([&] { return rig.agent().working() == 1; }));
    EXPECT_EQ(app.reply(), noValueReply);
    EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
  }
}

TEST(ActivationLockRequest, TwoRequestsAtOnceRunTwoProfilers) {
  // Each run waits for the other before it answers "enabled"; run one after the
  // other, the first would give up and answer "disabled".
  RunFolder runs;
  AgentRig rig(readerWith(std::nullopt), withProfiler(script("lock_after_peer.sh")));
  ASSERT_TRUE(rig.listen());
  RawPeer first(rig.appSocket());
  RawPeer second(rig.appSocket());
  ASSERT_TRUE(first.connected() && second.connected());
  first.call(sensorsCall("ReadActivationLock"));
  // Both calls go out before either reply is read; waiting for the first reply here would leave
  // its script without a peer.
  second.call(sensorsCall("ReadActivationLock"));
  // 15 s outlasts the profiler's default limit of 10 s, so a look-up that times out shows as a
  // wrong reply and not as a missing one.
  EXPECT_EQ(first.reply(15s), enabledReply);
  EXPECT_EQ(second.reply(15s), enabledReply);
  EXPECT_EQ(runs.runs(), 2u);
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

TEST(ActivationLockRequest, AgentsOwnSourceAsksSystemProfiler) {
  if (std::filesystem::exists(report::profilerPath)) {
    GTEST_SKIP() << report::profilerPath << " exists here; its answer depends on the machine";
  }
  // Built without arguments, the source uses its own path; with no program there to start, the
  // result is no value.
  EXPECT_EQ(ProfilerActivationLock().readActivationLock(), std::nullopt);
}

}  // namespace
}  // namespace vantorel::agent
