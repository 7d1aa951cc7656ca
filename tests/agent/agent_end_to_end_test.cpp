// The real program in agent mode, over fixture machines and a private runtime folder,
// spoken to by signed copies of the ctl tool (which calls through the client library).
// Raw bytes from this unsigned test process go to the test build of the agent, which
// admits every peer of its own user.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agent/message_framer.hpp"
#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "agent_test_support.hpp"
#include "client/sensors_client.hpp"
#include "proc_file.hpp"
#include "sensors/snapshot_json.hpp"
#include "signed_clients.hpp"
#include "test_authority.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using client::SensorsClient;

std::filesystem::path machine(const std::string& name) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / name;
}

// The snapshot the fixture machine is known to give, dated `date`.
std::string expectedSnapshot(const std::string& name, const std::string& date) {
  std::ifstream file(machine(name) / "snapshot.json");
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return std::regex_replace(text, std::regex("\"date\":\"…\""), "\"date\":\"" + date + "\"");
}

std::string dateOf(const std::string& snapshot) {
  std::smatch match;
  if (std::regex_search(snapshot, match, std::regex("\"date\":\"([^\"]*)\""))) {
    return match[1];
  }
  return {};
}

int listeningAt(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(::listen(fd, SOMAXCONN), 0);
  return fd;
}

class AgentEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signing_ = new ClientSigning();
    // One program can carry one identity: one copy per service.
    ctlFor_ = new std::map<std::string, std::filesystem::path>{
        {"app", signing_->signedCopy(ctlProgram(), "ctl-app", appClientIdentifiers[0])},
        {"widgets",
         signing_->signedCopy(ctlProgram(), "ctl-widgets", widgetsClientIdentifiers[0])}};
  }
  static void TearDownTestSuite() {
    delete ctlFor_;
    delete signing_;
  }

  // The agent `program` started with `arguments` on the fixture machine `machineName`,
  // with `runtime` for its sockets.
  static AgentProcess::Options agentOptions(std::filesystem::path program,
                                            std::vector<std::string> arguments,
                                            const std::filesystem::path& runtime,
                                            const std::string& machineName = "intel-laptop") {
    return {.program = std::move(program),
            .arguments = std::move(arguments),
            .environment = agentEnvironment(runtime, machine(machineName)),
            .passedSockets = {},
            .passedNames = {}};
  }

  // The program copied into bin/ of `prefix`, which it then takes for its installation.
  static std::filesystem::path installedCopy(const std::filesystem::path& prefix) {
    std::filesystem::create_directories(prefix / "bin");
    auto program = prefix / "bin" / "vantorel-sensors";
    std::filesystem::copy_file(agentProgram(), program);
    return program;
  }

  // The same, with the identity module going along at the same place below the prefix.
  static std::filesystem::path installedWithIdentityModule(const std::filesystem::path& prefix) {
    auto program = installedCopy(prefix);
    const std::filesystem::path modules(VANTOREL_MODULE_DIR);
    std::filesystem::create_directories(prefix / modules);
    std::filesystem::copy_file(
        agentProgram().parent_path().parent_path() / modules / "vantorel-sensors-identity.so",
        prefix / modules / "vantorel-sensors-identity.so");
    return program;
  }

  static Ran call(const std::filesystem::path& runtime, const std::string& service,
                  const std::string& method) {
    return runProgram(ctlFor_->at(service), {"call", service, method},
                      agentEnvironment(runtime, std::nullopt));
  }

  // Calls all four methods on both services and checks every reply against what the
  // fixture machine gives.
  static void expectAllAnswers(const std::filesystem::path& runtime,
                               const std::string& machineName) {
    for (const std::string service : {"app", "widgets"}) {
      SCOPED_TRACE(service);
      const auto version = call(runtime, service, "Version");
      EXPECT_EQ(version.status, 0) << version.err;
      EXPECT_EQ(version.out, "1\n");

      const auto snapshot = call(runtime, service, "ReadSensors");
      EXPECT_EQ(snapshot.status, 0) << snapshot.err;
      EXPECT_EQ(snapshot.out, expectedSnapshot(machineName, dateOf(snapshot.out)) + "\n");
      EXPECT_TRUE(sensors::decodeSnapshot(snapshot.out));

      // No hardware report on this platform yet: no value on either service.
      const auto lock = call(runtime, service, "ReadActivationLock");
      EXPECT_EQ(lock.status, 0) << lock.err;
      EXPECT_EQ(lock.out, "null\n");

      const auto release = call(runtime, service, "ReleaseVersion");
      EXPECT_EQ(release.status, 0) << release.err;
      EXPECT_EQ(release.out, "\"" VANTOREL_PROJECT_VERSION "\"\n");
    }
  }

  static ClientSigning* signing_;
  static std::map<std::string, std::filesystem::path>* ctlFor_;
};

ClientSigning* AgentEndToEnd::signing_ = nullptr;
std::map<std::string, std::filesystem::path>* AgentEndToEnd::ctlFor_ = nullptr;

TEST_F(AgentEndToEnd, AnswersAllFourRequestsOnBothSockets) {
  TempDir runtime;
  AgentProcess agent(agentOptions(harnessProgram(), signing_->harnessArguments(), runtime.path()));
  for (const auto& endpoint : endpoints) {
    const auto path = runtime.path() / std::string(endpoint.serviceName);
    ASSERT_TRUE(waitForSocket(path)) << agent.standardError();
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600U);
  }
  expectAllAnswers(runtime.path(), "intel-laptop");
}

// The program itself, as installed: it trusts only its own folders, which hold no
// anchor of the tests, so even a signed client is refused; and told why.
TEST_F(AgentEndToEnd, ProgramTellsARefusedClientWhy) {
  TempDir runtime;
  AgentProcess agent(agentOptions(agentProgram(), {"--agent"}, runtime.path()));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(appServiceName))) << agent.standardError();
  const auto signedCall = call(runtime.path(), "app", "Version");
  EXPECT_EQ(signedCall.status, 1);
  EXPECT_NE(signedCall.err.find("(reason: untrusted)"), std::string::npos) << signedCall.err;

  // This test program carries no signature: it is refused before it is read, and told.
  RawPeer unsigned_(runtime.path() / std::string(appServiceName));
  unsigned_.call(sensorsCall("Version"));
  const auto replies = unsigned_.repliesUntilClosed();
  ASSERT_TRUE(replies);
  EXPECT_EQ(
      *replies,
      std::vector<std::string>{
          R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":"unsigned"}})"});
  EXPECT_TRUE(agent.running());
}

// The program installed in a prefix of its own, with an anchor that anyone could
// rewrite: it says so once at start-up and does not trust it, so even a client that
// anchor signed is refused.
TEST_F(AgentEndToEnd, ProgramDistrustsAnAnchorOthersCouldChangeAndSaysSoOnce) {
  TempDir prefix;
  const auto program = installedWithIdentityModule(prefix.path());
  const auto trust = prefix.path() / "share" / "vantorel-sensors" / "trust";
  std::filesystem::create_directories(trust);
  const auto anchor = trust / "anyones.pem";
  std::filesystem::copy_file(signing_->trustFolder() / "agent-tests.pem", anchor);
  ASSERT_EQ(::chmod(anchor.c_str(), 0666), 0);

  TempDir runtime;
  AgentProcess agent(agentOptions(program, {"--agent"}, runtime.path()));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(appServiceName))) << agent.standardError();
  const auto refused = call(runtime.path(), "app", "Version");
  EXPECT_NE(refused.err.find("(reason: untrusted)"), std::string::npos) << refused.err;
  call(runtime.path(), "app", "Version");
  const std::string said = agent.standardError();
  const std::string line = "vantorel-sensors: trust anchors: " + anchor.string() +
                           ": writable by every user; not trusted";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << "said once";

  // Made private again, the same anchor is trusted by the next start.
  ASSERT_EQ(::chmod(anchor.c_str(), 0644), 0);
  agent.kill();
  TempDir again;
  AgentProcess trusting(agentOptions(program, {"--agent"}, again.path()));
  ASSERT_TRUE(waitForSocket(again.path() / std::string(appServiceName)))
      << trusting.standardError();
  EXPECT_EQ(call(again.path(), "app", "Version").out, "1\n");
}

// An unprivileged user who may write `<prefix>/share/vantorel-sensors` of a prefix root
// owns swaps the trust folder with a folder of its own holding its authority, in a
// loop, while the agent (run as that user) starts again and again: the parent
// writable by the user means nothing in it is trusted, whichever folder the agent
// meets, and the attacker's client is refused every time. Once root owns the parent
// again, the same installation serves a client its real anchor signed.
TEST_F(AgentEndToEnd, SwappingTrustFoldersUnderAWritableParentNeverGetsAnAnchorTrusted) {
  const passwd* user = ::getpwnam("nobody");
  if (::geteuid() != 0 || user == nullptr) {
    GTEST_SKIP() << "needs root and the user nobody: the prefix must be root's, and the "
                    "agent, its client and the attacker run as an unprivileged user";
  }
  if (auto closed = buildClosedToOthers()) {
    GTEST_SKIP() << *closed;
  }
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  const auto asUser = [&](const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
    std::vector<std::string> wrapped{"--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(gid), "--clear-groups", "--",
                                     program.string()};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return wrapped;
  };
  const std::filesystem::path setpriv = "/usr/bin/setpriv";

  TempDir prefix;
  const auto program = installedWithIdentityModule(prefix.path());
  const auto product = prefix.path() / "share" / "vantorel-sensors";
  std::filesystem::create_directories(product / "trust");
  std::filesystem::copy_file(signing_->trustFolder() / "agent-tests.pem",
                             product / "trust" / "agent-tests.pem");

  TempDir work;
  // The unprivileged user runs what lies in both.
  ASSERT_EQ(::chmod(prefix.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  const auto attacker =
      identity::testing::makeTestAuthority(work.path() / "attacker-ca", "Attacker");
  std::filesystem::create_directories(product / "evil");
  std::filesystem::copy_file(attacker.caPem(), product / "evil" / "attacker.pem");
  const auto attackerClient = work.path() / "attacker-ctl";
  identity::testing::copyExecutable(ctlProgram(), attackerClient);
  identity::testing::sign(attackerClient, appClientIdentifiers[0], teamIdentifier,
                          attacker.credentials("leaf"));
  for (const auto& path : {product, product / "evil", product / "evil" / "attacker.pem"}) {
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
  }

  const auto start = [&](const std::filesystem::path& runtime) {
    std::filesystem::create_directories(runtime);
    EXPECT_EQ(::chown(runtime.c_str(), uid, gid), 0);
    EXPECT_EQ(::chmod(runtime.c_str(), 0700), 0);
    return std::make_unique<AgentProcess>(
        agentOptions(setpriv, asUser(program, {"--agent"}), runtime));
  };
  int refusedUntrusted = 0;
  int served = 0;
  // The loop is asked to stop, and does so between rounds: killing the shell would leave
  // an `mv` it had started to rename a folder after the test has put them back.
  const auto stop = work.path() / "stop-swapping";
  {
    AgentProcess swapping(AgentProcess::Options{
        .program = setpriv,
        .arguments = asUser(
            "/bin/sh", {"-c", "cd '" + product.string() + "' && while [ ! -e '" + stop.string() +
                                  "' ]; do mv trust good; mv evil trust; "
                                  "mv trust evil; mv good trust; done"}),
        .environment = {{"PATH", "/usr/bin:/bin"}},
        .passedSockets = {},
        .passedNames = {}});
    for (int attempt = 0; attempt < 20; ++attempt) {
      SCOPED_TRACE(attempt);
      const auto runtime = work.path() / ("run" + std::to_string(attempt));
      const auto agent = start(runtime);
      ASSERT_TRUE(waitForSocket(runtime / std::string(appServiceName))) << agent->standardError();
      const auto ran = runProgram(setpriv, asUser(attackerClient, {"call", "app", "Version"}),
                                  agentEnvironment(runtime, std::nullopt));
      served += ran.status == 0;
      refusedUntrusted += ran.err.find("(reason: untrusted)") != std::string::npos;
      EXPECT_NE(
          agent->standardError().find("trust anchors: " + product.string() + ": owned by uid " +
                                      std::to_string(uid) + ", not root; not trusted"),
          std::string::npos)
          << agent->standardError();
    }
    std::ofstream{stop};
    ASSERT_EQ(swapping.waitForExit(std::chrono::seconds(60)), 0) << swapping.standardError();
  }
  EXPECT_EQ(served, 0);
  EXPECT_EQ(refusedUntrusted, 20);

  // A round ends with the folders as they began: the real one back in place. The parent
  // goes back into root's hands.
  ASSERT_TRUE(std::filesystem::exists(product / "trust" / "agent-tests.pem"));
  ASSERT_TRUE(std::filesystem::exists(product / "evil" / "attacker.pem"));
  ASSERT_EQ(::chown(product.c_str(), 0, 0), 0);
  const auto runtime = work.path() / "run-restored";
  const auto agent = start(runtime);
  ASSERT_TRUE(waitForSocket(runtime / std::string(appServiceName))) << agent->standardError();
  const auto trusted = runProgram(setpriv, asUser(ctlFor_->at("app"), {"call", "app", "Version"}),
                                  agentEnvironment(runtime, std::nullopt));
  EXPECT_EQ(trusted.out, "1\n") << trusted.err << agent->standardError();
}

// Whether the process maps the identity module, or libcrypto, now.
bool maps(pid_t pid, std::string_view library) {
  std::istringstream maps(
      vantorel::testing::readProcFile("/proc/" + std::to_string(pid) + "/maps").value_or(""));
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Whether the process lets go of its identity module soon: a check that has answered
// may still be finishing.
bool unmapsIdentityModule(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (maps(pid, "vantorel-sensors-identity")) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The cryptography is mapped only while a client is being checked, never while the agent
// waits; reading the trust anchors at start needs none. The system's shared libcrypto,
// once loaded, stays (it is marked never to be unloaded); one linked into the module
// goes with it.
TEST_F(AgentEndToEnd, MapsItsIdentityCodeOnlyWhileCheckingAClient) {
  TempDir runtime;
  AgentProcess agent(agentOptions(harnessProgram(), signing_->harnessArguments(), runtime.path()));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(appServiceName))) << agent.standardError();
  EXPECT_FALSE(maps(agent.pid(), "vantorel-sensors-identity")) << "waiting for a first client";
  EXPECT_FALSE(maps(agent.pid(), "libcrypto")) << "waiting for a first client";
  for (int i = 0; i < 2; ++i) {
    const auto version = call(runtime.path(), "app", "Version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "1\n");
    EXPECT_TRUE(unmapsIdentityModule(agent.pid())) << "after client " << i;
    EXPECT_EQ(maps(agent.pid(), "libcrypto"), !VANTOREL_IDENTITY_STATIC_CRYPTO)
        << "after client " << i;
  }
  EXPECT_TRUE(agent.running());
}

// The threads of the process, as the kernel lists them.
std::size_t threadsOf(pid_t pid) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
    ++count;
  }
  return count;
}

// Whether the process comes down to at most `most` threads before the deadline.
bool settlesAtMostAt(pid_t pid, std::size_t most, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (threadsOf(pid) > most) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// An idle agent keeps the threads that wait for connections and no more; the threads of
// slow work (reads, client checks, hashing) come with the work and go after it.
TEST_F(AgentEndToEnd, KeepsFewThreadsIdleAndNoneOfTheLoadsAfterIt) {
  constexpr std::size_t idleMost = 4;
  TempDir runtime;
  AgentProcess agent(agentOptions(harnessProgram(), signing_->harnessArguments(), runtime.path()));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(appServiceName))) << agent.standardError();
  EXPECT_TRUE(settlesAtMostAt(agent.pid(), idleMost, std::chrono::seconds(20)))
      << threadsOf(agent.pid()) << " threads while waiting for a first client";

  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 6; ++i) {
    clients.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        const auto ran = call(runtime.path(), i % 2 == 0 ? "app" : "widgets",
                              round == 1 ? "Version" : "ReadSensors");
        if (ran.status == 0) {
          ++answered;
        }
      }
    });
  }
  for (auto& client : clients) {
    client.join();
  }
  EXPECT_EQ(answered.load(), 18);
  EXPECT_TRUE(settlesAtMostAt(agent.pid(), idleMost, std::chrono::seconds(20)))
      << threadsOf(agent.pid()) << " threads after the load";
  EXPECT_TRUE(agent.running());
}

// Without its identity module the program can admit nobody (its anchors it still reads);
// it says why for each client it could not check, and goes on serving nobody rather
// than recording a verdict on clients it never looked at.
TEST_F(AgentEndToEnd, ProgramWithoutItsIdentityModuleSaysWhy) {
  TempDir prefix;
  const auto program = installedCopy(prefix.path());
  const auto trust = prefix.path() / "share" / "vantorel-sensors" / "trust";
  std::filesystem::create_directories(trust);
  std::filesystem::copy_file(signing_->trustFolder() / "agent-tests.pem", trust / "anchor.pem");

  TempDir runtime;
  AgentProcess agent(agentOptions(program, {"--agent"}, runtime.path()));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(appServiceName))) << agent.standardError();
  const auto unchecked = call(runtime.path(), "app", "Version");
  EXPECT_NE(unchecked.status, 0);
  EXPECT_EQ(unchecked.out, "");
  EXPECT_TRUE(agent.running());
  const std::string said = agent.standardError();
  EXPECT_NE(said.find("the identity code cannot be loaded: "), std::string::npos) << said;
  EXPECT_NE(said.find("vantorel-sensors-identity.so"), std::string::npos) << said;
}

TEST_F(AgentEndToEnd, MachineWithoutReadingsAnswersNoSnapshot) {
  TempDir runtime;
  AgentProcess agent(
      agentOptions(harnessProgram(), signing_->harnessArguments(), runtime.path(), "empty"));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(widgetsServiceName)));
  for (const std::string service : {"app", "widgets"}) {
    const auto reply = call(runtime.path(), service, "ReadSensors");
    EXPECT_EQ(reply.status, 0) << reply.err;
    EXPECT_EQ(reply.out, "null\n");
  }
}

TEST_F(AgentEndToEnd, TakesSocketsFromTheServiceManagerInEitherOrder) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "widgets socket first" : "app socket first");
    TempDir runtime;
    const int app = listeningAt(runtime.path() / std::string(appServiceName));
    const int widgets = listeningAt(runtime.path() / std::string(widgetsServiceName));
    // systemd names every socket of one unit alike: names cannot tell them apart.
    AgentProcess agent(
        {.program = harnessProgram(),
         .arguments = signing_->harnessArguments(),
         .environment = agentEnvironment(runtime.path(), machine("intel-laptop")),
         .passedSockets = reversed ? std::vector{widgets, app} : std::vector{app, widgets},
         .passedNames = "com.dostrevel.vantorel.sensors.agent.socket:"
                        "com.dostrevel.vantorel.sensors.agent.socket"});
    ::close(app);
    ::close(widgets);
    expectAllAnswers(runtime.path(), "intel-laptop");
    agent.kill();
    for (const auto& endpoint : endpoints) {
      EXPECT_TRUE(std::filesystem::exists(runtime.path() / std::string(endpoint.serviceName)))
          << "the manager's socket files are never removed";
    }
  }
}

TEST_F(AgentEndToEnd, ActivatedAgentNeedsNoRuntimeFolderOfItsOwn) {
  TempDir manager;
  const int app = listeningAt(manager.path() / std::string(appServiceName));
  const int widgets = listeningAt(manager.path() / std::string(widgetsServiceName));
  auto environment = agentEnvironment(manager.path(), machine("intel-laptop"));
  environment.erase("XDG_RUNTIME_DIR");
  AgentProcess agent({.program = harnessProgram(),
                      .arguments = signing_->harnessArguments(),
                      .environment = environment,
                      .passedSockets = {widgets, app},
                      .passedNames = "a:b"});
  ::close(app);
  ::close(widgets);
  expectAllAnswers(manager.path(), "intel-laptop");
}

TEST_F(AgentEndToEnd, RefusesToStartWithAClearMessage) {
  struct Case {
    const char* name;
    bool withRuntimeDir;
    bool agentAlreadyRunning;
    const char* messagePart;
  };
  const std::vector<Case> cases = {
      {"no runtime folder", false, false, "XDG_RUNTIME_DIR"},
      {"another agent listening", true, true, "already listening"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    TempDir runtime;
    std::optional<AgentProcess> first;
    if (testCase.agentAlreadyRunning) {
      first.emplace(
          AgentProcess::Options{.program = harnessProgram(),
                                .arguments = signing_->harnessArguments(),
                                .environment = agentEnvironment(runtime.path(), std::nullopt),
                                .passedSockets = {},
                                .passedNames = {}});
      ASSERT_TRUE(waitForSocket(runtime.path() / std::string(widgetsServiceName)));
    }
    auto environment = agentEnvironment(runtime.path(), std::nullopt);
    if (!testCase.withRuntimeDir) {
      environment.erase("XDG_RUNTIME_DIR");
    }
    const auto ran = runProgram(agentProgram(), {"--agent"}, environment);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(testCase.messagePart), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.rfind("vantorel-sensors: ", 0), 0U) << ran.err;
    if (first) {
      EXPECT_TRUE(first->running()) << "the running agent is left alone";
      EXPECT_EQ(call(runtime.path(), "app", "Version").out, "1\n");
    }
  }
}

TEST_F(AgentEndToEnd, ReplacesTheSocketsAPreviousAgentLeftBehind) {
  TempDir runtime;
  for (const auto& endpoint : endpoints) {
    ::close(listeningAt(runtime.path() / std::string(endpoint.serviceName)));
  }
  AgentProcess agent(agentOptions(harnessProgram(), signing_->harnessArguments(), runtime.path()));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(appServiceName))) << agent.standardError();
  expectAllAnswers(runtime.path(), "intel-laptop");
}

TEST_F(AgentEndToEnd, ClientOfOneServiceIsRefusedByTheOther) {
  TempDir runtime;
  AgentProcess agent(
      agentOptions(harnessProgram(), signing_->harnessArguments(), runtime.path(), "amd-desktop"));
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(widgetsServiceName)));
  const auto ran = runProgram(ctlFor_->at("widgets"), {"call", "app", "Version"},
                              agentEnvironment(runtime.path(), std::nullopt));
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err,
            "vantorel-sensorsctl: the agent refused this program: this program is not one the "
            "agent serves on this socket (reason: requirementNotMet)\n");

  // A copy without a signature is told so.
  const auto plain = runProgram(ctlProgram(), {"call", "app", "Version"},
                                agentEnvironment(runtime.path(), std::nullopt));
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err,
            "vantorel-sensorsctl: the agent refused this program: this program is not signed "
            "(reason: unsigned)\n");
}

TEST_F(AgentEndToEnd, CtlCallWithoutAnAgentFailsClearly) {
  TempDir runtime;
  const auto ran =
      runProgram(ctlProgram(), {"call", "app", "Version"}, agentEnvironment(runtime.path(), {}));
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_NE(ran.err.find("not running"), std::string::npos) << ran.err;
}

TEST_F(AgentEndToEnd, BadInputLeavesTheAgentServingWithoutLeakedDescriptors) {
  TempDir runtime;
  AgentProcess agent(agentOptions(harnessProgram(), {"--admit-same-user"}, runtime.path()));
  const auto app = runtime.path() / std::string(appServiceName);
  ASSERT_TRUE(waitForSocket(app));
  ASSERT_TRUE(eventually([&] { return openDescriptorCount(agent.pid()) > 0; }));
  {
    // The first read opens the folder handles the reader keeps for good; count after it,
    // so that only what the bad peers leave behind can differ.
    RawPeer warmUp(app);
    warmUp.call(sensorsCall("ReadSensors"));
    ASSERT_TRUE(warmUp.reply());
  }
  std::this_thread::sleep_for(50ms);
  size_t baseline = 0;
  ASSERT_TRUE(eventually([&] {
    baseline = openDescriptorCount(agent.pid());
    std::this_thread::sleep_for(100ms);
    return openDescriptorCount(agent.pid()) == baseline;
  }));

  {
    std::vector<std::unique_ptr<RawPeer>> peers;
    auto open = [&] { return peers.emplace_back(std::make_unique<RawPeer>(app)).get(); };
    open()->send(std::string(maxMessageBytes + 100, 'x'));
    open()->call("{\"method\":");
    open()->send(sensorsCall("Version"));  // never terminated
    open();                                // says nothing
    RawPeer* leaving = open();
    leaving->call(sensorsCall("ReadSensors"));
    leaving->close();
    RawPeer* halfway = open();
    halfway->send(sensorsCall("ReadSensors").substr(0, 10));
    halfway->close();

    RawPeer good(app);
    good.call(sensorsCall("ReadSensors"));
    good.call(sensorsCall("Version"));
    const auto first = good.reply();
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("snapshot"), std::string::npos);
    EXPECT_EQ(good.reply(), R"({"parameters":{"version":1}})");
    EXPECT_EQ(good.reply(100ms), std::nullopt) << "no reply is written twice";
  }
  EXPECT_TRUE(eventually([&] { return openDescriptorCount(agent.pid()) == baseline; }))
      << openDescriptorCount(agent.pid()) << " descriptors, " << baseline << " before";
  EXPECT_TRUE(agent.running());
}

TEST_F(AgentEndToEnd, ManyClientsAtOnceAreEachAnsweredAndTheAgentStillEndsWhenIdle) {
  constexpr int clients = 64;
  constexpr int callsPerClient = 500;
  TempDir runtime;
  // The test build of the agent: the same program with a short idle limit.
  AgentProcess agent(
      {.program = harnessProgram(),
       .arguments = {"--idle-check", "0.25", "--idle-limit", "1", "--admit-same-user"},
       .environment = agentEnvironment(runtime.path(), machine("intel-laptop")),
       .passedSockets = {},
       .passedNames = {}});
  ASSERT_TRUE(waitForSocket(runtime.path() / std::string(widgetsServiceName)))
      << agent.standardError();

  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  threads.reserve(clients);
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      const auto& endpoint = endpoints[static_cast<std::size_t>(i) % endpoints.size()];
      auto connected = SensorsClient::connectTo(runtime.path() / std::string(endpoint.serviceName));
      if (!connected) {
        failed += callsPerClient;
        return;
      }
      auto client = std::move(connected).value();
      for (int call = 0; call < callsPerClient; ++call) {
        // Half the clients take the snapshot decoded, half as its text.
        const bool ok = i % 2 == 0 ? [&] {
          const auto reply = client.readSensors();
          return reply && reply.value() && reply.value()->chipCelsius == 52.0;
        }()
                                   : [&] {
                                       const auto reply = client.readSensorsJSON();
                                       return reply && reply.value().has_value();
                                     }();
        ++(ok ? answered : failed);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(answered, clients * callsPerClient);
  EXPECT_EQ(failed, 0);
  // Only an agent whose work count is back at zero ends for idleness.
  EXPECT_EQ(agent.waitForExit(std::chrono::seconds(30)), 0) << agent.standardError();
}

}  // namespace
}  // namespace vantorel::agent
