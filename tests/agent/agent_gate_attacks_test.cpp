// The attacks on the agent's gate, each made against the test build of the agent over
// a fixture machine: a connection handed to a stranger, a big executable beside an
// untrusted signature, profilers that never finish or never stop writing, and a flood
// of connections against a low descriptor limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/identity/code_identity_reader.hpp"
#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "agent_test_support.hpp"
#include "signed_clients.hpp"
#include "test_authority.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;

const std::string versionReply = R"({"parameters":{"version":1}})";
const std::string noValueReply = R"({"parameters":{}})";

std::filesystem::path machine() {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop";
}

std::filesystem::path script(const std::string& name) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "profiler" / "scripts" / name;
}

std::filesystem::path testProgram(const std::string& name) {
  return std::filesystem::path(VANTOREL_BUILD_TESTS_DIR) / name;
}

std::string refusal(const std::string& reason) {
  return R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":")" +
         reason + "\"}}";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

class AgentGateAttacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signing_ = new ClientSigning();
    identity::testing::TempDir* folder = new identity::testing::TempDir();
    folder_ = folder;
    const auto handoff = testProgram("identity_handoff_client");
    appClient_ = new std::filesystem::path(
        signing_->signedCopy(handoff, "handoff-app", appClientIdentifiers[0]));
    otherAppClient_ = new std::filesystem::path(
        signing_->signedCopy(handoff, "handoff-app-too", appClientIdentifiers[0]));
    widgetsClient_ = new std::filesystem::path(
        signing_->signedCopy(handoff, "handoff-widgets", widgetsClientIdentifiers[0]));
    unsignedClient_ = new std::filesystem::path(folder->path() / "handoff-unsigned");
    identity::testing::copyExecutable(handoff, *unsignedClient_);
  }
  static void TearDownTestSuite() {
    delete appClient_;
    delete otherAppClient_;
    delete widgetsClient_;
    delete unsignedClient_;
    delete folder_;
    delete signing_;
  }

  std::unique_ptr<AgentProcess> startAgent(std::vector<std::string> arguments,
                                           std::map<std::string, std::string> extra = {},
                                           std::vector<std::string> wrapper = {}) {
    auto environment = agentEnvironment(runtime_.path(), machine());
    environment.insert(extra.begin(), extra.end());
    std::filesystem::path program = harnessProgram();
    if (!wrapper.empty()) {
      arguments.insert(arguments.begin(), program.string());
      arguments.insert(arguments.begin(), wrapper.begin() + 1, wrapper.end());
      program = wrapper.front();
    }
    auto agent = std::make_unique<AgentProcess>(AgentProcess::Options{.program = program,
                                                                      .arguments = arguments,
                                                                      .environment = environment,
                                                                      .passedSockets = {},
                                                                      .passedNames = {}});
    EXPECT_TRUE(waitForSocket(appSocket())) << agent->standardError();
    EXPECT_TRUE(waitForSocket(runtime_.path() / std::string(widgetsServiceName)));
    return agent;
  }

  std::vector<std::string> trusting(std::vector<std::string> more = {}) const {
    auto arguments = signing_->harnessArguments();
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  std::filesystem::path appSocket() const { return runtime_.path() / std::string(appServiceName); }

  static ClientSigning* signing_;
  static identity::testing::TempDir* folder_;
  static std::filesystem::path* appClient_;
  static std::filesystem::path* otherAppClient_;
  static std::filesystem::path* widgetsClient_;
  static std::filesystem::path* unsignedClient_;
  TempDir runtime_;
};

ClientSigning* AgentGateAttacks::signing_ = nullptr;
identity::testing::TempDir* AgentGateAttacks::folder_ = nullptr;
std::filesystem::path* AgentGateAttacks::appClient_ = nullptr;
std::filesystem::path* AgentGateAttacks::otherAppClient_ = nullptr;
std::filesystem::path* AgentGateAttacks::widgetsClient_ = nullptr;
std::filesystem::path* AgentGateAttacks::unsignedClient_ = nullptr;

// A signed client connects, is served, and hands its connection on: by exec-ing
// another program in its place (same process), or to a child it forks. Only a
// program that would pass the check itself is served; anyone else's call goes
// unanswered and ends the connection.
TEST_F(AgentGateAttacks, AHandedOnConnectionServesOnlyProgramsThatPassTheCheck) {
  const auto agent = startAgent(trusting());
  struct Case {
    const char* name;
    const char* mode;
    const std::filesystem::path* program;
    bool served;
  };
  const Case cases[] = {
      {"an unsigned program exec'd in its place", "exec", unsignedClient_, false},
      {"an unsigned program in a child", "fork", unsignedClient_, false},
      {"a program signed for another socket, in a child", "fork", widgetsClient_, false},
      {"the same signed program in a child", "fork", appClient_, true},
      {"another program signed for this socket, exec'd in its place", "exec", otherAppClient_,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ran =
        runProgram(*appClient_, {"connect", appSocket().string(), c.mode, c.program->string()},
                   agentEnvironment(runtime_.path(), std::nullopt));
    const auto replies = lines(ran.out);
    ASSERT_FALSE(replies.empty()) << ran.err;
    EXPECT_EQ(replies[0], versionReply) << "the signed client itself is served";
    if (c.served) {
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(replies, (std::vector<std::string>{versionReply, versionReply}));
    } else {
      EXPECT_EQ(ran.status, 3) << "closed without a reply; " << ran.out;
      EXPECT_EQ(replies.size(), 1U);
    }
  }
  EXPECT_TRUE(agent->running());
}

// A well-formed signature from an authority that is no anchor, beside a 1 GiB
// executable: refused as untrusted without the executable being hashed (a hash would
// have found it does not match, and said so).
TEST_F(AgentGateAttacks, BigExecutableWithAnUntrustedSignatureIsRefusedUnhashed) {
  const auto agent = startAgent(trusting());
  identity::testing::TempDir work;
  const auto stranger = identity::testing::makeTestAuthority(work.path() / "ca", "Stranger");
  const auto big = work.path() / "big-client";
  identity::testing::copyExecutable(testProgram("identity_test_client"), big);
  identity::testing::sign(big, appClientIdentifiers[0], teamIdentifier,
                          stranger.credentials("leaf"));
  // A hole, not written data: cheap to make, as dear as any to hash.
  std::filesystem::resize_file(big, std::uintmax_t{1} << 30);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto ran =
        runProgram(big, {appSocket().string()}, agentEnvironment(runtime_.path(), std::nullopt));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, refusal("untrusted") + "\n");
  }
  const auto bystander = runProgram(*appClient_, {"hold", appSocket().string(), "1", "20"}, {});
  EXPECT_EQ(bystander.out, "answered 1 refused 0 lost 0\n");
}

// Loops of a stranger, each a shell that runs `body` without pause until the test ends.
std::vector<std::unique_ptr<AgentProcess>> loops(int count, const std::string& body) {
  std::vector<std::unique_ptr<AgentProcess>> started;
  for (int i = 0; i < count; ++i) {
    started.push_back(std::make_unique<AgentProcess>(AgentProcess::Options{
        .program = "/bin/sh",
        .arguments = {"-c", "i=" + std::to_string(i) + "; while :; do " + body + "; done"},
        .environment = {{"PATH", "/usr/bin:/bin"}},
        .passedSockets = {},
        .passedNames = {}}));
  }
  return started;
}

// Copies of a signed program padded with a hole to 1 GiB, each beside a copy of the
// original's signature, both touched before every connection: each check used to pass
// its cheap steps and then hash 1 GiB, until new clients were turned away and the
// cache, cleared when full, forgot the known ones too. The size signed refuses them
// with one fstat; signed clients, new and known, are all served.
TEST_F(AgentGateAttacks, PaddedCopiesOfASignedProgramLockNobodyOut) {
  const auto agent = startAgent(trusting());
  identity::testing::TempDir work;
  const auto signedClient = signing_->signedCopy(testProgram("identity_test_client"),
                                                 "padded-original", appClientIdentifiers[0]);
  const auto known = runProgram(*appClient_, {"hold", appSocket().string(), "1", "20"}, {});
  ASSERT_EQ(known.out, "answered 1 refused 0 lost 0\n") << known.err;
  for (const int count : {8, 16}) {
    SCOPED_TRACE(std::to_string(count) + " loops");
    for (int i = 0; i < count; ++i) {
      const auto copy = work.path() / ("padded-" + std::to_string(count) + "-" + std::to_string(i));
      std::filesystem::copy_file(signedClient, copy);
      std::filesystem::copy_file(identity::signaturePathFor(signedClient),
                                 identity::signaturePathFor(copy));
      std::filesystem::resize_file(copy, std::uintmax_t{1} << 30);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    }
    const auto padded = work.path() / ("padded-" + std::to_string(count) + "-$i");
    {
      const auto attack = loops(count, "touch \"" + padded.string() + "\" \"" + padded.string() +
                                           ".codesign\"; \"" + padded.string() + "\" \"" +
                                           appSocket().string() + "\" >/dev/null");
      std::this_thread::sleep_for(1s);
      const auto refused = runProgram(work.path() / ("padded-" + std::to_string(count) + "-0"),
                                      {appSocket().string()}, {});
      EXPECT_EQ(refused.out, refusal("badSignature") + "\n") << refused.err;
      int newServed = 0;
      int knownServed = 0;
      for (int attempt = 0; attempt < 5; ++attempt) {
        const auto fresh = signing_->signedCopy(
            *appClient_, "new-" + std::to_string(count) + "-" + std::to_string(attempt),
            appClientIdentifiers[0]);
        newServed += runProgram(fresh, {"hold", appSocket().string(), "1", "20"}, {}).out ==
                     "answered 1 refused 0 lost 0\n";
        knownServed += runProgram(*appClient_, {"hold", appSocket().string(), "1", "20"}, {}).out ==
                       "answered 1 refused 0 lost 0\n";
      }
      EXPECT_EQ(newServed, 5);
      EXPECT_EQ(knownServed, 5);
    }
  }
  EXPECT_TRUE(agent->running());
  // Turned away before they could queue for a hash.
  EXPECT_EQ(agent->standardError().find("waiting to be hashed"), std::string::npos)
      << agent->standardError();
}

// A signature of about 159 KB carrying 400 decoy certificates, with a fresh stamp on
// every connection, used to cost some 50 ms of decoding and chain building per check.
// It is refused for its size before any of it is decoded, and a known client beside
// eight such loops is served every time.
TEST_F(AgentGateAttacks, ASignatureFullOfDecoyCertificatesIsRefusedUndecoded) {
  const auto agent = startAgent(trusting());
  identity::testing::TempDir work;
  const auto decoyClient = work.path() / "decoy-client";
  identity::testing::copyExecutable(testProgram("identity_test_client"), decoyClient);
  ASSERT_EQ(
      std::system(("'" + std::string(VANTOREL_SOURCE_DIR) + "/tests/agent/make-decoy-signature' '" +
                   signing_->authorityFolder().string() + "' '" + decoyClient.string() + "' 400")
                      .c_str()),
      0);
  const auto signature = identity::signaturePathFor(decoyClient);
  EXPECT_GT(std::filesystem::file_size(signature), 150000U);
  const auto refused = runProgram(decoyClient, {appSocket().string()}, {});
  EXPECT_EQ(refused.out, refusal("badSignature") + "\n") << refused.err;

  const auto attack = loops(8, "touch \"" + signature.string() + "\"; \"" + decoyClient.string() +
                                   "\" \"" + appSocket().string() + "\" >/dev/null");
  std::this_thread::sleep_for(1s);
  int served = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    served += runProgram(*appClient_, {"hold", appSocket().string(), "1", "20"}, {}).out ==
              "answered 1 refused 0 lost 0\n";
  }
  EXPECT_EQ(served, 20);
  EXPECT_TRUE(agent->running());
}

// `cat output; sleep 1000 & exit 0`: the output never ends. Three such requests at
// once (more than the agent has profiler threads) each answer "no value" within the
// time limit and its grace, the profilers' process groups are killed, and the agent
// still ends when idle.
TEST_F(AgentGateAttacks, ProfilerWhoseChildKeepsItsOutputAnswersNoValueInTime) {
  TempDir runs;
  const auto agent = startAgent(
      {"--admit-same-user", "--profiler", script("output_kept_by_descendant.sh").string(),
       "--profiler-time-limit", "0.5", "--idle-check", "0.25", "--idle-limit", "1"},
      {{"VANTOREL_TEST_RUN_DIR", runs.path().string()}});
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<RawPeer>(appSocket()));
    peers.back()->call(sensorsCall("ReadActivationLock"));
  }
  for (auto& peer : peers) {
    // Used to wait for ever; 2.5 s each, two at a time.
    EXPECT_EQ(peer->reply(30s), noValueReply);
  }
  peers.clear();
  std::size_t descendants = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runs.path())) {
    std::ifstream in(entry.path());
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    ++descendants;
    EXPECT_TRUE(eventually([&] { return processGone(pid); }))
        << "descendant " << pid << " was killed";
  }
  EXPECT_EQ(descendants, 3U);
  EXPECT_EQ(agent->waitForExit(30s), 0) << "no work is left hanging: " << agent->standardError();
}

// A profiler that writes without end: no value, and the agent's memory stays far
// below what the output would have taken.
TEST_F(AgentGateAttacks, FloodingProfilerAnswersNoValueWithBoundedMemory) {
  const auto agent =
      startAgent({"--admit-same-user", "--profiler", script("flood_output.sh").string(),
                  "--profiler-time-limit", "20"});
  RawPeer app(appSocket());
  app.call(sensorsCall("ReadActivationLock"));
  EXPECT_EQ(app.reply(30s), noValueReply);
  const long peakKilobytes = statusKilobytes(agent->pid(), "VmHWM");
  EXPECT_GT(peakKilobytes, 0);
  // The output is cut at 64 MiB; allow for the buffer's growth and a sanitizer.
  EXPECT_LT(peakKilobytes, 1024 * 1024) << "peak resident memory in kB";
  app.call(sensorsCall("Version"));
  EXPECT_EQ(app.reply(), versionReply);
}

// Against a limit of 400 descriptors, one signed client opens 500 connections and holds
// them while another signed client comes: the agent takes what its descriptors allow
// and leaves the rest waiting in the backlog, instead of accepting connections it then
// lacks the descriptors to check. Once the holder lets go, the newcomer is served;
// nobody is refused, nobody is logged as unchecked.
TEST_F(AgentGateAttacks, NearTheDescriptorLimitSignedClientsWaitInsteadOfBeingRefused) {
  const auto agent = startAgent(trusting(), {}, {"/usr/bin/prlimit", "--nofile=400:400"});
  Ran holder;
  std::thread holding([&] {
    holder = runProgram(*appClient_, {"hold", appSocket().string(), "500", "3"}, {});
  });
  std::this_thread::sleep_for(1s);
  const auto newcomer = runProgram(*appClient_, {"hold", appSocket().string(), "1", "20"}, {});
  holding.join();
  EXPECT_EQ(newcomer.out, "answered 1 refused 0 lost 0\n") << newcomer.err;
  EXPECT_EQ(holder.status, 0) << holder.err;
  EXPECT_NE(holder.out.find("refused 0 "), std::string::npos) << holder.out;
  EXPECT_TRUE(agent->running());
  EXPECT_EQ(agent->standardError().find("could not check"), std::string::npos)
      << agent->standardError();
}

}  // namespace
}  // namespace vantorel::agent
