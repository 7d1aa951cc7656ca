// The attacks on the agent's gate, each made against the test build of the agent over
// a fixture machine: a connection handed to a stranger, calls queued before an exec of
// a signed program, credentials forged in a namespace, code nobody signed inside a
// signed client, a big executable beside an untrusted signature, profilers that never
// finish or never stop writing, and a flood of connections against a low descriptor
// limit.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/identity/code_identity_reader.hpp"
#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "agent_test_support.hpp"
#include "signed_clients.hpp"
#include "test_authority.hpp"
#include "text_lines.hpp"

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

using vantorel::testing::lines;

// Whether `path` is an executable file.
bool runnable(const std::filesystem::path& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// Who makes an attack that root would win anyway: this process's own user when it is
// not root, otherwise "nobody" through setpriv.
struct Attacker {
  uid_t uid = 0;
  gid_t gid = 0;
  // The command line that runs a program as that user; empty: as this process.
  std::vector<std::string> wrapper;
};

// The unprivileged attacker; absent, with the reason in `why`, when there is none.
std::optional<Attacker> unprivilegedAttacker(std::string& why) {
  if (::geteuid() != 0) {
    return Attacker{::geteuid(), ::getegid(), {}};
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) {
    why = "running as root and there is no unprivileged user \"nobody\" to attack as";
    return std::nullopt;
  }
  if (!runnable("/usr/bin/setpriv")) {
    why = "running as root and there is no /usr/bin/setpriv to become \"nobody\"";
    return std::nullopt;
  }
  if (auto closed = buildClosedToOthers()) {
    why = "running as root, and " + *closed;
    return std::nullopt;
  }
  const std::string uid = std::to_string(nobody->pw_uid);
  const std::string gid = std::to_string(nobody->pw_gid);
  return Attacker{nobody->pw_uid,
                  nobody->pw_gid,
                  {"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups"}};
}

// Why an unprivileged user cannot make a user namespace here; absent when it can.
std::optional<std::string> noUserNamespaces() {
  const auto setting = [](const char* path) -> std::optional<long> {
    std::ifstream in(path);
    long value = 0;
    return in >> value ? std::optional(value) : std::nullopt;
  };
  if (setting("/proc/sys/kernel/unprivileged_userns_clone").value_or(1) == 0) {
    return "unprivileged user namespaces are switched off "
           "(kernel.unprivileged_userns_clone = 0)";
  }
  if (setting("/proc/sys/user/max_user_namespaces").value_or(1) == 0) {
    return "user namespaces are switched off (user.max_user_namespaces = 0)";
  }
  return std::nullopt;
}

// A listening socket bound at `path`, made by the test before any agent runs, as the
// service manager makes it; owned by `uid`.
int listeningAt(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
  EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(::listen(fd, SOMAXCONN), 0);
  return fd;
}

// The lines of its output that say "served", of every attempt.
int servedCount(const std::vector<Ran>& attempts) {
  int served = 0;
  for (const auto& ran : attempts) {
    for (const auto& line : lines(ran.out)) {
      served += line == "served" ? 1 : 0;
    }
  }
  return served;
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
                                           std::vector<std::string> wrapper = {},
                                           std::vector<int> passedSockets = {}) {
    auto environment = agentEnvironment(runtime_->path(), machine());
    environment.insert(extra.begin(), extra.end());
    std::filesystem::path program = harnessProgram();
    if (!wrapper.empty()) {
      arguments.insert(arguments.begin(), program.string());
      arguments.insert(arguments.begin(), wrapper.begin() + 1, wrapper.end());
      program = wrapper.front();
    }
    auto agent =
        std::make_unique<AgentProcess>(AgentProcess::Options{.program = program,
                                                             .arguments = arguments,
                                                             .environment = environment,
                                                             .passedSockets = passedSockets,
                                                             .passedNames = "app:widgets"});
    EXPECT_TRUE(waitForSocket(appSocket())) << agent->standardError();
    EXPECT_TRUE(waitForSocket(runtime_->path() / std::string(widgetsServiceName)));
    return agent;
  }

  std::vector<std::string> trusting(std::vector<std::string> more = {}) const {
    auto arguments = signing_->harnessArguments();
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  std::filesystem::path appSocket() const { return runtime_->path() / std::string(appServiceName); }

  // Lets `attacker` use the runtime folder, the signed clients and the trust folder.
  void openTo(const Attacker& attacker) {
    ASSERT_EQ(::chown(runtime_->path().c_str(), attacker.uid, attacker.gid), 0);
    for (const auto& folder :
         {signing_->trustFolder().parent_path(), signing_->trustFolder(), folder_->path()}) {
      std::filesystem::permissions(
          folder, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
          std::filesystem::perm_options::add);
    }
    for (const auto& entry : std::filesystem::directory_iterator(signing_->trustFolder())) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::others_read,
                                   std::filesystem::perm_options::add);
    }
  }

  // `program` with `arguments`, as `attacker`, with `environment`.
  static Ran runAs(const Attacker& attacker, const std::filesystem::path& program,
                   std::vector<std::string> arguments,
                   std::map<std::string, std::string> environment = {}) {
    if (attacker.wrapper.empty()) {
      return runProgram(program, arguments, environment);
    }
    std::vector<std::string> wrapped(attacker.wrapper.begin() + 1, attacker.wrapper.end());
    wrapped.push_back(program.string());
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return runProgram(attacker.wrapper.front(), wrapped, environment);
  }

  // Makes `count` attempts against the agent, run as `attacker`: with a running agent,
  // one after the other; socket-activated, all at once against sockets that exist
  // before the agent runs, which starts once they have had a second to do their part.
  std::vector<Ran> attempts(bool activated, int count, const Attacker& attacker,
                            const std::function<Ran()>& attempt) {
    std::vector<Ran> made(static_cast<std::size_t>(count));
    if (!activated) {
      const auto agent = startAgent(trusting(), {}, attacker.wrapper);
      for (auto& ran : made) {
        ran = attempt();
      }
      EXPECT_TRUE(agent->running());
      return made;
    }
    const int app = listeningAt(appSocket(), attacker.uid, attacker.gid);
    const int widgets =
        listeningAt(runtime_->path() / std::string(widgetsServiceName), attacker.uid, attacker.gid);
    std::vector<std::thread> running;
    for (auto& ran : made) {
      running.emplace_back([&ran, &attempt] { ran = attempt(); });
    }
    std::this_thread::sleep_for(1s);
    const auto agent = startAgent(trusting(), {}, attacker.wrapper, {app, widgets});
    for (auto& thread : running) {
      thread.join();
    }
    EXPECT_TRUE(agent->running()) << agent->standardError();
    ::close(app);
    ::close(widgets);
    return made;
  }

  static ClientSigning* signing_;
  static identity::testing::TempDir* folder_;
  static std::filesystem::path* appClient_;
  static std::filesystem::path* otherAppClient_;
  static std::filesystem::path* widgetsClient_;
  static std::filesystem::path* unsignedClient_;
  // Replaced by a fresh one for each agent a test starts in turn.
  std::unique_ptr<TempDir> runtime_ = std::make_unique<TempDir>();
};

ClientSigning* AgentGateAttacks::signing_ = nullptr;
identity::testing::TempDir* AgentGateAttacks::folder_ = nullptr;
std::filesystem::path* AgentGateAttacks::appClient_ = nullptr;
std::filesystem::path* AgentGateAttacks::otherAppClient_ = nullptr;
std::filesystem::path* AgentGateAttacks::widgetsClient_ = nullptr;
std::filesystem::path* AgentGateAttacks::unsignedClient_ = nullptr;

// A signed client connects, is served, and hands its connection on: by exec-ing
// another program in its place (same process), or to a child it forks. Nobody but
// the admitted process, running what it was admitted with, is served, not even a
// program that would pass the check itself: what it sent may have been written before
// it ran that program, which no later look at it can rule out. Its call goes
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
      {"the same signed program in a child", "fork", appClient_, false},
      {"another program signed for this socket, exec'd in its place", "exec", otherAppClient_,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ran =
        runProgram(*appClient_, {"connect", appSocket().string(), c.mode, c.program->string()},
                   agentEnvironment(runtime_->path(), std::nullopt));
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

// An unsigned program connects, queues its calls, forks a reader and execs a signed
// program in its own place (which only holds the connection): what was queued came
// before the greeting and is never served. Nor is a call of the reader, which waits
// for the greeting, answers it with the right nonce, and may exec the signed program
// itself afterwards: it is not the process the agent admitted. With a running agent,
// and socket-activated: the sockets exist before the agent runs, so the attacker has
// all the time it needs to exec before it is looked at.
TEST_F(AgentGateAttacks, CallsQueuedBeforeAnExecOfASignedProgramAreNeverServed) {
  const Attacker self{::geteuid(), ::getegid(), {}};
  for (const bool activated : {false, true}) {
    for (const auto& [mode, count] : {std::pair{"early", 50}, {"child", 10}, {"child-exec", 10}}) {
      SCOPED_TRACE(std::string(activated ? "socket-activated, " : "running, ") + mode);
      runtime_ = std::make_unique<TempDir>();
      const auto made = attempts(activated, count, self, [&] {
        return runProgram(*unsignedClient_,
                          {"queue", appSocket().string(), appClient_->string(), mode},
                          agentEnvironment(runtime_->path(), std::nullopt));
      });
      EXPECT_EQ(servedCount(made), 0) << "of " << count;
      int notServed = 0;
      for (const auto& ran : made) {
        notServed += ran.out.find("not served") != std::string::npos ? 1 : 0;
      }
      EXPECT_EQ(notServed, count) << "every reader saw the connection end";
    }
  }
}
// As an unprivileged user (root may name any pid anyway): a signed client connects,
// is served, and forks an unsigned child that makes a user and a pid namespace of its
// own, starts the signed program in it as pid 2 and, as pid 1, sends a call with
// SCM_CREDENTIALS naming pid 2, which the kernel accepts from the namespace's root and
// turns into that process's pid here. And the signed program started in such a
// namespace connects itself. Neither is ever served.
TEST_F(AgentGateAttacks, CredentialsFromANamespaceOfItsOwnAreNeverServed) {
  std::string why;
  const auto attacker = unprivilegedAttacker(why);
  if (!attacker) {
    GTEST_SKIP() << why;
  }
  if (const auto off = noUserNamespaces()) {
    GTEST_SKIP() << *off;
  }
  constexpr int count = 50;
  for (const bool activated : {false, true}) {
    SCOPED_TRACE(activated ? "socket-activated" : "running");
    runtime_ = std::make_unique<TempDir>();
    openTo(*attacker);
    const auto environment = agentEnvironment(runtime_->path(), std::nullopt);
    const auto forged = attempts(activated, count, *attacker, [&] {
      return runAs(*attacker, *appClient_,
                   {"connect", appSocket().string(), "fork", unsignedClient_->string(), "nsforge",
                    "FD", appClient_->string()},
                   environment);
    });
    if (forged.front().status == 5) {
      GTEST_SKIP() << "the kernel does not let this user make a user and pid namespace: "
                   << forged.front().err;
    }
    EXPECT_EQ(servedCount(forged), 0) << "of " << count;
    for (const auto& ran : forged) {
      EXPECT_EQ(lines(ran.out), (std::vector<std::string>{versionReply, "not served"}))
          << "the signed client itself is served, the forged call not; " << ran.err;
    }
    runtime_ = std::make_unique<TempDir>();
    openTo(*attacker);
    const auto inside = attempts(activated, count, *attacker, [&] {
      return runAs(*attacker, *unsignedClient_,
                   {"nsconnect", appSocket().string(), appClient_->string()},
                   agentEnvironment(runtime_->path(), std::nullopt));
    });
    for (const auto& ran : inside) {
      EXPECT_EQ(ran.out, refusal("untrusted") + "\n") << ran.err;
    }
  }
}

// As an unprivileged user (root's libraries and root's tracer would be root's own
// code): the signed client with a library of the user's preloaded, and the signed
// client started under strace, are refused; the same client alone is served.
TEST_F(AgentGateAttacks, CodeNobodySignedInASignedClientIsNeverServed) {
  std::string why;
  const auto attacker = unprivilegedAttacker(why);
  if (!attacker) {
    GTEST_SKIP() << why;
  }
  identity::testing::TempDir own;
  const auto library = own.path() / "libmine.so";
  std::filesystem::copy_file(testProgram("libidentity_preload_library.so"), library);
  ASSERT_EQ(::chown(own.path().c_str(), attacker->uid, attacker->gid), 0);
  ASSERT_EQ(::chown(library.c_str(), attacker->uid, attacker->gid), 0);
  // The ctl tool links the client library, which makes it non-dumpable once greeted:
  // its executable is hidden from the agent then, and its calls are still served.
  const auto ctl = signing_->signedCopy(ctlProgram(), "ctl-app", appClientIdentifiers[0]);
  // A sanitizer build's client would not start with a library ahead of its runtime, and
  // its leak check cannot run under a tracer.
  const std::pair<const std::string, std::string> sanitizerLeniency{
      "ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"};
  struct Case {
    const char* name;
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"the signed client alone", *appClient_, {"call", "SOCKET"}, {}, versionReply + "\n"},
      {"the signed ctl tool", ctl, {"call", "app", "Version"}, {}, "1\n"},
      {"with a library of the user's preloaded",
       *appClient_,
       {"call", "SOCKET"},
       {{"LD_PRELOAD", library}, sanitizerLeniency},
       refusal("untrusted") + "\n"},
  };
  if (runnable("/usr/bin/strace")) {
    cases.push_back({"under strace",
                     "/usr/bin/strace",
                     {"-f", "-o", "/dev/null", appClient_->string(), "call", "SOCKET"},
                     {sanitizerLeniency},
                     refusal("untrusted") + "\n"});
  } else {
    ADD_FAILURE() << "no /usr/bin/strace: the tracer case is left out";
  }
  constexpr int count = 50;
  for (const bool activated : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(activated ? "socket-activated, " : "running, ") + c.name);
      runtime_ = std::make_unique<TempDir>();
      openTo(*attacker);
      auto environment = agentEnvironment(runtime_->path(), std::nullopt);
      // The case's own settings win over those passed down, such as the sanitizer options
      // the test run gives every process.
      for (const auto& [name, value] : c.environment) {
        environment.insert_or_assign(name, value);
      }
      auto arguments = c.arguments;
      std::replace(arguments.begin(), arguments.end(), std::string("SOCKET"), appSocket().string());
      const bool attack = c.expected.find("ClientRefused") != std::string::npos;
      const auto made = attempts(activated, attack ? count : 1, *attacker, [&] {
        return runAs(*attacker, c.program, arguments, environment);
      });
      for (const auto& ran : made) {
        EXPECT_EQ(ran.out, c.expected) << ran.err;
      }
    }
  }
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
        runProgram(big, {appSocket().string()}, agentEnvironment(runtime_->path(), std::nullopt));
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
        .passedNames = {},
        // The command a loop is running goes with it: a touch that outlived its loop
        // could write into the test's folder while it is being removed.
        .ownProcessGroup = true}));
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
    // One copy more than there are loops: the one this test runs itself. GNU touch opens
    // the file it touches for writing, and a file open for writing cannot be executed.
    for (int i = 0; i <= count; ++i) {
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
      const auto refused = runProgram(
          work.path() / ("padded-" + std::to_string(count) + "-" + std::to_string(count)),
          {appSocket().string()}, {});
      EXPECT_EQ(refused.out, refusal("badSignature") + "\n")
          << "exit status " << refused.status << ": " << refused.err;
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
