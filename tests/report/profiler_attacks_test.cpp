// Profiler outputs and profiler children made to harm the agent, each tried against the
// test build of the agent over its socket: the agent answers, stays alive and keeps its
// memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
  // The agent with the profiler replaced by `profiler`; its output, when the script
  // prints one, comes from output().
  std::unique_ptr<AgentProcess> startAgent(const std::filesystem::path& profiler,
                                           double timeLimit = 20) {
    auto environment = agentEnvironment(
        runtime_.path(), std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop");
    environment["VANTOREL_TEST_PROFILER_OUTPUT"] = output().string();
    environment["VANTOREL_TEST_RUN_DIR"] = runs_.path().string();
    auto agent = std::make_unique<AgentProcess>(
        AgentProcess::Options{.program = harnessProgram(),
                              .arguments = {"--admit-same-user", "--profiler", profiler.string(),
                                            "--profiler-time-limit", std::to_string(timeLimit)},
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

  std::filesystem::path output() const { return files_.path() / "output"; }
  std::filesystem::path appSocket() const { return runtime_.path() / std::string(appServiceName); }
  const std::filesystem::path& runs() const { return runs_.path(); }

 private:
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

}  // namespace
}  // namespace vantorel::agent
