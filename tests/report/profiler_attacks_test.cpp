// Profiler outputs and profiler children made to harm the agent, each tried against the
// test build of the agent over its socket: the agent answers, stays alive and keeps its
// memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "agent_test_support.hpp"
#include "profiler_bombs.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;

const std::string enabledReply = R"({"parameters":{"enabled":true}})";
const std::string noValueReply = R"({"parameters":{}})";
const std::string versionReply = R"({"parameters":{"version":1}})";

std::filesystem::path script(const std::string& name) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "profiler" / "scripts" / name;
}

class ProfilerAttacks : public ::testing::Test {
 protected:
  // The agent with the profiler replaced by `profiler` and `extra` in its environment;
  // the output, when the script prints one, comes from output().
  std::unique_ptr<AgentProcess> startAgent(const std::filesystem::path& profiler,
                                           std::map<std::string, std::string> extra = {}) {
    auto environment = agentEnvironment(
        runtime_.path(), std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop");
    environment["VANTOREL_TEST_PROFILER_OUTPUT"] = output().string();
    environment["VANTOREL_TEST_RUN_DIR"] = runs_.path().string();
    environment.insert(extra.begin(), extra.end());
    auto agent = std::make_unique<AgentProcess>(
        AgentProcess::Options{.program = harnessProgram(),
                              .arguments = {"--admit-same-user", "--profiler", profiler.string()},
                              .environment = environment,
                              .passedSockets = {},
                              .passedNames = {}});
    EXPECT_TRUE(waitForSocket(appSocket())) << agent->standardError();
    return agent;
  }

  void writeOutput(const std::string& bytes) {
    std::ofstream out(output(), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush());
  }

  // The files leave_descendant.sh wrote, "<kind>.<profiler pid>", each holding the pid
  // of that profiler's descendant.
  std::vector<std::filesystem::path> pidFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(runs_.path())) {
      if (entry.path().extension() != ".tmp") {
        files.push_back(entry.path());
      }
    }
    return files;
  }

  std::vector<pid_t> descendants() const {
    std::vector<pid_t> pids;
    for (const auto& file : pidFiles()) {
      std::ifstream in(file);
      pid_t pid = 0;
      if (in >> pid) {
        pids.push_back(pid);
      }
    }
    return pids;
  }

  std::filesystem::path output() const { return files_.path() / "output"; }
  std::filesystem::path appSocket() const { return runtime_.path() / std::string(appServiceName); }

 protected:
  TempDir runtime_;
  TempDir files_;
  TempDir runs_;
};

// Each bomb answers "no value" like any output that states no lock; the agent then
// answers a real report and a version call, and its peak memory stayed far below what
// the old parser took (gigabytes). The figures themselves: bench/report_bombs/run.
TEST_F(ProfilerAttacks, ParserBombsAnswerNoValueAndTheAgentLivesOn) {
  const auto agent = startAgent(script("print_output_file.sh"));
  const struct {
    const char* name;
    std::string output;
  } bombs[] = {
      {"shared references", report::testing::sharedReferencesBplist()},
      {"nested arrays", report::testing::nestedArrays(2'000'000)},
      {"true values", report::testing::trueValues(std::size_t{60} << 20)},
  };
  std::ifstream enabled(std::filesystem::path(VANTOREL_FIXTURES_DIR) / "profiler" /
                        "hardware_lock_enabled.xml");
  const std::string realReport{std::istreambuf_iterator<char>(enabled),
                               std::istreambuf_iterator<char>()};
  for (const auto& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    writeOutput(bomb.output);
    RawPeer app(appSocket());
    ASSERT_TRUE(app.connected());
    app.call(sensorsCall("ReadActivationLock"));
    EXPECT_EQ(app.reply(60s), noValueReply);
    ASSERT_TRUE(agent->running()) << agent->standardError();

    writeOutput(realReport);
    app.call(sensorsCall("ReadActivationLock"));
    EXPECT_EQ(app.reply(60s), enabledReply);
    app.call(sensorsCall("Version"));
    EXPECT_EQ(app.reply(), versionReply);
  }
  // Loose on purpose: a sanitizer build takes more; the old parser took 2.9 GB.
  const long peakKilobytes = statusKilobytes(agent->pid(), "VmHWM");
  EXPECT_GT(peakKilobytes, 0);
  EXPECT_LT(peakKilobytes, 1024 * 1024) << "peak resident memory in kB";
}

// A profiler that leaves a process behind in a session of its own, a double-forked
// daemon or a plain background job: each reply comes, and none of them remains after it
// (polled for up to 30 s, to be fair to a loaded machine; each would sleep 1000 s).
TEST_F(ProfilerAttacks, NoDescendantOfAProfilerOutlivesTheReply) {
  for (const char* kind : {"setsid", "daemon", "background"}) {
    SCOPED_TRACE(kind);
    const auto agent =
        startAgent(script("leave_descendant.sh"), {{"VANTOREL_TEST_DESCENDANT", kind}});
    const auto before = descendants().size();
    RawPeer app(appSocket());
    ASSERT_TRUE(app.connected());
    for (int i = 0; i < 2; ++i) {
      app.call(sensorsCall("ReadActivationLock"));
      EXPECT_EQ(app.reply(30s), enabledReply);
    }
    const auto pids = descendants();
    ASSERT_EQ(pids.size(), before + 2);
    for (const pid_t pid : pids) {
      EXPECT_TRUE(eventually([&] { return processGone(pid); }, 30s)) << "descendant " << pid;
    }
  }
}

// The agent dies (SIGKILL, nothing of its own runs) while a profiler runs that has
// started a daemon: the daemon and the profiler go with it.
TEST_F(ProfilerAttacks, AProfilersDescendantsDoNotOutliveTheAgent) {
  const auto agent =
      startAgent(script("leave_descendant.sh"),
                 {{"VANTOREL_TEST_DESCENDANT", "daemon"}, {"VANTOREL_TEST_THEN", "hang"}});
  RawPeer app(appSocket());
  ASSERT_TRUE(app.connected());
  app.call(sensorsCall("ReadActivationLock"));
  ASSERT_TRUE(eventually([&] { return !descendants().empty(); }));
  std::vector<pid_t> pids = descendants();
  // The file is named after the profiler: "daemon.<pid>".
  for (const auto& file : pidFiles()) {
    pids.push_back(std::stoi(file.extension().string().substr(1)));
  }
  agent->kill();
  for (const pid_t pid : pids) {
    EXPECT_TRUE(eventually([&] { return processGone(pid); }, 30s)) << "process " << pid;
  }
}

}  // namespace
}  // namespace vantorel::agent
