// The real agent, started from the build tree with a test authority installed as its
// trust anchor, against copies of a client program signed under different identities.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/identity/code_identity_reader.hpp"
#include "agent/service_endpoints.hpp"
#include "test_authority.hpp"

extern char** environ;

namespace vantorel::agent::identity {
namespace {

using testing::copyExecutable;
using testing::makeTestAuthority;
using testing::readText;
using testing::TempDir;
using testing::TestAuthority;

// Programs and trust directory come from the build tree, so the tests need a finished build and a
// writable trust directory.
const std::filesystem::path binDir = VANTOREL_BUILD_BIN_DIR;
const std::filesystem::path trustDir = std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "trust";

struct ClientRun {
  int status = -1;  // 0 served, 3 closed without a reply, 2 could not connect
  std::string output;
};

// Runs `argv` with `env` added to this process's environment, standard output (and
// error, when `errorFile` is empty) into files; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& outputFile, const std::filesystem::path& errorFile) {
  // The entries of `env` come first, so a lookup that takes the first match, as glibc's getenv
  // does, sees them rather than an inherited XDG_RUNTIME_DIR.
  std::vector<std::string> environment(env);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  // These pointers lead into the strings of `environment`, which therefore has to be complete by
  // now: adding to it could move the strings.
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) {
    // posix_spawn takes non-const pointers for historic reasons but does not change the strings,
    // so the cast is harmless.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // No search through PATH is made, so argv[0] has to be a path. Failure is returned as an error
  // number, not through errno.
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << argv[0];
  return pid;
}

// Gives the exit code, or -1 when the wait failed or the process was ended by a signal, so that a
// crash is not mistaken for an exit code.
int waitFor(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a fresh agent for each test, with its own runtime directory and log, while the two
// authorities and the installed anchor are made once for the whole suite. client() prepares a
// program to connect with, and run() starts it against one of the agent's sockets and collects
// what it printed.
class AgentIdentityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    trusted_ = new TestAuthority(makeTestAuthority(dir_->path() / "trusted", "Trusted"));
    // This authority's certificate is not copied into the trust directory, so clients signed under
    // it lead to no installed anchor.
    stranger_ = new TestAuthority(makeTestAuthority(dir_->path() / "stranger", "Stranger"));
    // Other test processes may install their own authorities at the same time; each
    // uses a name of its own and removes only that.
    std::filesystem::create_directories(trustDir);
    anchorFile_ = new std::filesystem::path(
        trustDir / ("test-authority-" + std::to_string(::getpid()) + ".pem"));
    std::filesystem::copy_file(trusted_->caPem(), *anchorFile_,
                               std::filesystem::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    // With an error code, remove() does not throw when the file is already gone, and the deletes
    // below still run.
    std::error_code ignored;
    std::filesystem::remove(*anchorFile_, ignored);
    delete anchorFile_;
    delete trusted_;
    delete stranger_;
    delete dir_;
  }

  void SetUp() override {
    runtime_ = work_.path() / "run";
    std::filesystem::create_directories(runtime_);
    // Stays empty and is handed to the agent as its sysfs root, so the result does not depend on
    // the hardware of the machine.
    std::filesystem::create_directories(work_.path() / "sysfs");
    ::chmod(runtime_.c_str(), 0700);
    agentErrors_ = work_.path() / "agent.err";
    agent_ = spawn({(binDir / "vantorel-sensors").string(), "--agent"},
                   {"XDG_RUNTIME_DIR=" + runtime_.string(),
                    "VANTOREL_SENSORS_SYSFS_ROOT=" + (work_.path() / "sysfs").string()},
                   work_.path() / "agent.out", agentErrors_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both sockets must exist before a test may connect, as either can appear first.
    while (!(std::filesystem::exists(socket(appServiceName)) &&
             std::filesystem::exists(socket(widgetsServiceName)))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the agent did not open its sockets: " << readText(agentErrors_);
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the agent runs. An agent that ended early fails the
      // test at once with its error output instead of using up the 20 seconds.
      ASSERT_EQ(::waitpid(agent_, &status, WNOHANG), 0)
          << "the agent ended: " << readText(agentErrors_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void TearDown() override {
    // The pid is still -1 when no agent was started, and kill() with -1 would signal every process
    // this user may signal.
    if (agent_ > 0) {
      ::kill(agent_, SIGTERM);
      // Waiting reaps the agent and makes sure it is gone before the directory it works in is
      // given up.
      waitFor(agent_);
    }
  }

  // The service name itself is the file name of the socket in the runtime directory.
  std::filesystem::path socket(std::string_view service) const { return runtime_ / service; }

  // A copy of the test client signed with the ctl tool (identifier empty: unsigned).
  std::filesystem::path client(const std::string& name, const std::string& identifier,
                               const std::string& team = "5KD2WX7TMR",
                               const TestAuthority* authority = nullptr,
                               const std::string& leaf = "leaf") const {
    // Each `name` gives a separate file within the test's directory, so differently signed copies
    // can exist side by side.
    auto path = work_.path() / name;
    copyExecutable(VANTOREL_IDENTITY_TEST_CLIENT, path);
    if (!identifier.empty()) {
      const TestAuthority& signer = authority ? *authority : *trusted_;
      const pid_t pid =
          spawn({(binDir / "vantorel-sensorsctl").string(), "sign", "--identifier", identifier,
                 "--team", team, "--cert", signer.file(leaf + ".pem").string(), "--key",
                 signer.file(leaf + ".key").string(), path.string()},
                {}, work_.path() / "sign.out", work_.path() / "sign.err");
      // The tool must have finished before the path is returned, or the client could be started
      // before its signature is written.
      EXPECT_EQ(waitFor(pid), 0) << readText(work_.path() / "sign.err");
    }
    return path;
  }

  ClientRun run(const std::filesystem::path& client, std::string_view service) const {
    // The same file serves each run. It is truncated when the client starts and read only after
    // the client has ended, so the output belongs to this run alone.
    const auto output = work_.path() / "client.out";
    const pid_t pid =
        spawn({client.string(), socket(service).string()}, {}, output, work_.path() / "client.err");
    ClientRun result;
    result.status = waitFor(pid);
    result.output = readText(output);
    return result;
  }

  // Static because SetUpTestSuite runs before a fixture object exists; pointers let it decide when
  // they are made and TearDownTestSuite when they are removed.
  static TempDir* dir_;
  static TestAuthority* trusted_;
  static TestAuthority* stranger_;
  static std::filesystem::path* anchorFile_;
  TempDir work_;
  std::filesystem::path runtime_;
  std::filesystem::path agentErrors_;
  pid_t agent_ = -1;
};

TempDir* AgentIdentityTest::dir_ = nullptr;
TestAuthority* AgentIdentityTest::trusted_ = nullptr;
TestAuthority* AgentIdentityTest::stranger_ = nullptr;
std::filesystem::path* AgentIdentityTest::anchorFile_ = nullptr;

// For "unsigned" the text ends in {"reason":"unsigned"}} and a newline. The whole output is
// compared with it, so anything further the client prints counts as a failure.
std::string refusalLine(std::string_view reason) {
  return R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":")" +
         std::string(reason) + "\"}}\n";
}

TEST_F(AgentIdentityTest, ServesOnlyTheClientsEachServiceAllows) {
  // Signed first and extended afterwards, so the signature is a proper one but no longer matches
  // the bytes of the file.
  const auto tampered = client("tampered", "com.dostrevel.vantorel");
  std::ofstream(tampered, std::ios::app | std::ios::binary) << "patched after signing";
  const auto borrowed = client("borrowed", "");
  // Clients are copies of one program, so without these extra bytes the donor's signature would
  // match this file as well.
  std::ofstream(borrowed, std::ios::app | std::ios::binary) << "a different build";
  std::filesystem::copy_file(signaturePathFor(client("donor", "com.dostrevel.vantorel")),
                             signaturePathFor(borrowed));

  // What each service does with the client: serve it (no reason), or refuse it with the
  // reason it is told.
  struct Case {
    const char* name;
    std::filesystem::path client;
    const char* app;
    const char* widgets;
  };
  // A null reason stands for being served. The main app, for example, is served on its own socket
  // and gets requirementNotMet on the widgets' socket.
  const char* served = nullptr;
  const Case cases[] = {
      {"main app", client("app", "com.dostrevel.vantorel"), served, "requirementNotMet"},
      {"menu bar", client("menubar", "com.dostrevel.vantorel.menubar"), "requirementNotMet",
       served},
      {"widgets", client("widgets", "com.dostrevel.vantorel.macwidgets"), "requirementNotMet",
       served},
      {"no signature", client("unsigned", ""), "unsigned", "unsigned"},
      {"authority that is no anchor",
       client("stranger", "com.dostrevel.vantorel", "5KD2WX7TMR", stranger_), "untrusted",
       "untrusted"},
      {"leaf without the extension",
       client("unmarked", "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_, "leaf-unmarked"),
       "requirementNotMet", "requirementNotMet"},
      {"wrong team in the entitlement", client("team", "com.dostrevel.vantorel", "ABCDE12345"),
       "requirementNotMet", "requirementNotMet"},
      {"identifier differing only in case", client("case", "com.dostrevel.Vantorel"),
       "requirementNotMet", "requirementNotMet"},
      {"signature made for another binary", borrowed, "badSignature", "badSignature"},
      {"binary changed after signing", tampered, "badSignature", "badSignature"},
  };
  const auto expect = [](const ClientRun& run, const char* refusal) {
    // The refusal comes as the reply to the client's call.
    ASSERT_EQ(run.status, 0) << run.output;
    if (refusal == nullptr) {
      EXPECT_NE(run.output.find("\"version\""), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, refusalLine(refusal));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("on the app's socket");
      expect(run(c.client, appServiceName), c.app);
    }
    {
      SCOPED_TRACE("on the widgets' socket");
      expect(run(c.client, widgetsServiceName), c.widgets);
    }
  }
  // Refusals are reported, though not one line each.
  EXPECT_NE(readText(agentErrors_).find("refused a client"), std::string::npos);
}

TEST_F(AgentIdentityTest, RefusesAPeerOfAnotherUser) {
  // Changing to another user id in the child below takes root's rights.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "starting a client as another user needs root";
  }
  const auto path = client("app", "com.dostrevel.vantorel");
  // Open the way through the file system so that the agent's own check is what refuses.
  ASSERT_EQ(::chmod(runtime_.c_str(), 0755), 0);
  // Connecting to a Unix socket takes write permission on its file, and the directory above it
  // must be open to passing through.
  ASSERT_EQ(::chmod(socket(appServiceName).c_str(), 0777), 0);
  // The client gets an answer when run as this user, so what differs in the second run is the user
  // id.
  ASSERT_EQ(run(path, appServiceName).status, 0);

  const auto output = work_.path() / "stranger.out";
  // Opened before the fork, while still root, because the other user could not open a file of mode
  // 0600. The close-on-exec flag does not carry over to the copy dup2 makes as standard output.
  const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(outputFd, 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string socketPath = socket(appServiceName).string();
    // The group has to change first: once the user id is given up, the process no longer has the
    // right to change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(97);
    }
    ::dup2(outputFd, 1);
    ::execl(path.c_str(), path.c_str(), socketPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(outputFd);
  // Exit codes 97 and 98 would point to the change of user or the exec having failed; 0 means that
  // the client ran and got its reply.
  EXPECT_EQ(waitFor(pid), 0);
  EXPECT_EQ(readText(output), refusalLine("otherUser"));
}

}  // namespace
}  // namespace vantorel::agent::identity
