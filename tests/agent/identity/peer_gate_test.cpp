/*
 * Runs real client processes against a Unix socket listener and checks whom the gate admits. The
 * suite makes two certificate authorities once, of which only one becomes an anchor; each test
 * gets its own working folder, listener, identity reader and peer inspector. client() copies and
 * signs an executable, gate() builds a gate from a list of identifiers, and connect() takes one
 * connection from start to exit status, so a decision shows both in the Admission and in what the
 * client experienced. Some tests bypass connect() to hand the gate a descriptor of their own.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "agent/code_signing_requirement.hpp"
#include "agent/identity/client_gate.hpp"
#include "agent/linux/peer_process.hpp"
#include "agent/service_endpoints.hpp"
#include "test_authority.hpp"

extern char** environ;

namespace vantorel::agent::identity {
namespace {

using testing::copyExecutable;
using testing::makeTestAuthority;
using testing::readText;
using testing::sign;
using testing::TempDir;
using testing::TestAuthority;

struct Outcome {
  Admission admission;
  int clientStatus = -1;  // the client's exit status; 3 means it got no reply
};

// GoogleTest builds a new fixture object for each test, so the plain members are per test, while
// the static ones carry the authorities across the suite.
class PeerGateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    trusted_ = new TestAuthority(makeTestAuthority(dir_->path() / "trusted", "Trusted"));
    stranger_ = new TestAuthority(makeTestAuthority(dir_->path() / "stranger", "Stranger"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete stranger_;
    // The folder goes last because both authorities were made under its path.
    delete dir_;
  }

  void SetUp() override {
    auto anchors = std::make_shared<TrustAnchors>();
    // Exactly one certificate must come out of the file. The other authority is not added here,
    // which is what makes its signatures come from outside the anchors.
    ASSERT_EQ(anchors->addPem(readText(trusted_->caPem())), 1U);
    reader_ = std::make_shared<CodeIdentityReader>(std::move(anchors));
    peers_ = std::make_shared<linux_backend::ProcPeerInspector>();
    socketPath_ = work_.path() / "sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating NUL that strcpy writes: with Linux's
    // 108-byte sun_path the longest path is 107 characters.
    ASSERT_LT(socketPath_.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath_.c_str());
    ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Open to everyone, so that only the gate stands between another user and the
    // listener in the test of a foreign uid.
    ASSERT_EQ(::chmod(socketPath_.c_str(), 0777), 0);
    // The backlog lets a connect() complete before anyone accepts. The test of an exited peer
    // depends on this: its client connects and is gone before accept4 runs.
    ASSERT_EQ(::listen(listener_, 8), 0);
  }

  void TearDown() override { ::close(listener_); }

  ClientGate gate(std::span<const std::string_view> identifiers) const {
    return ClientGate(codeSigningRequirement(identifiers), reader_, peers_);
  }

  // A copy of the test client at `name`, signed as asked (identifier empty: unsigned).
  std::filesystem::path client(const std::string& name, const std::string& identifier,
                               const std::string& team = "5KD2WX7TMR",
                               const TestAuthority* authority = nullptr,
                               const char* leaf = "leaf") const {
    auto path = work_.path() / name;
    copyExecutable(VANTOREL_IDENTITY_TEST_CLIENT, path);
    if (!identifier.empty()) {
      // Without an explicit authority the anchored one signs; the leaf name picks which of that
      // authority's credentials is used.
      sign(path, identifier, team, (authority ? authority : trusted_)->credentials(leaf));
    }
    return path;
  }

  // Starts the client, accepts its connection, asks the gate and, when admitted,
  // answers it the way a listener would: only then is its request read.
  Outcome connect(const ClientGate& gate, const std::filesystem::path& client,
                  uid_t asUser = static_cast<uid_t>(-1)) const {
    pid_t pid = -1;
    const std::string socket = socketPath_.string();
    // The largest uid_t value stands for "same user as the test", which needs no privileges and
    // can go through posix_spawn.
    if (asUser == static_cast<uid_t>(-1)) {
      std::vector<char*> argv{const_cast<char*>(client.c_str()), const_cast<char*>(socket.c_str()),
                              nullptr};
      EXPECT_EQ(::posix_spawn(&pid, client.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    } else {
      pid = ::fork();
      if (pid == 0) {
        // The group must change first: once the uid is dropped, the process may no longer change
        // its gid. The child leaves with _exit so that it does not run the test program's exit
        // handlers, and 97 and 98 differ from every status the client itself returns.
        if (::setgid(asUser) != 0 || ::setuid(asUser) != 0) {
          ::_exit(97);
        }
        ::execl(client.c_str(), client.c_str(), socket.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
      }
    }
    Outcome outcome;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(connection, 0);
    // The client sends nothing before it is greeted, so the gate decides on the connection alone.
    // A refused client sees the close without a byte and exits with 3.
    outcome.admission = gate.check(connection);
    if (outcome.admission.admitted) {
      // Greeted as the agent greets, then the client's Hello and its call.
      static constexpr char greeting[] =
          "{\"parameters\":{\"nonce\":\"0123456789abcdef0123456789abcdef\"}}";
      // sizeof counts the terminating NUL, which ends a varlink message. The client also checks
      // the length, so the nonce has to be exactly 32 characters for it to answer.
      EXPECT_EQ(::write(connection, greeting, sizeof greeting),
                static_cast<ssize_t>(sizeof greeting));
      // Takes the Hello and the call off the socket, each up to its NUL. End of file or an error
      // ends the inner loop too, so a client that quits early does not block the test.
      for (int message = 0; message < 2; ++message) {
        char byte = 1;
        while (::read(connection, &byte, 1) == 1 && byte != '\0') {
        }
      }
      static constexpr char reply[] = "{\"parameters\":{\"version\":1}}";
      EXPECT_EQ(::write(connection, reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
    }
    ::close(connection);
    // Waiting has to come after the close above: a refused client is still blocked in read until
    // the connection ends, and the two would wait for each other.
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // A client killed by a signal becomes -1, which matches neither of the expected statuses, 0
    // and 3.
    outcome.clientStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  static TempDir* dir_;
  static TestAuthority* trusted_;
  static TestAuthority* stranger_;
  TempDir work_;
  std::shared_ptr<CodeIdentityReader> reader_;
  std::shared_ptr<const PeerInspector> peers_;
  std::filesystem::path socketPath_;
  int listener_ = -1;
};

TempDir* PeerGateTest::dir_ = nullptr;
TestAuthority* PeerGateTest::trusted_ = nullptr;
TestAuthority* PeerGateTest::stranger_ = nullptr;

TEST_F(PeerGateTest, ClientsAgainstBothListeners) {
  struct Case {
    const char* name;
    std::filesystem::path client;
    bool app;
    bool widgets;
  };
  // Signed first and changed afterwards. Bytes appended to an ELF file do not stop it from
  // running, so the client still connects and the gate has to notice the change.
  const std::filesystem::path tampered = client("tampered", "com.dostrevel.vantorel");
  {
    // The inner block closes the stream before the client is started; Linux refuses to execute a
    // file that is open for writing.
    std::ofstream append(tampered, std::ios::app | std::ios::binary);
    append << "patched";
  }
  const std::filesystem::path borrowed = client("borrowed", "");
  {
    const auto donor = client("donor", "com.dostrevel.vantorel");
    // All clients are copies of one program, so without these extra bytes the borrowed file would
    // equal the donor and the donor's signature would fit it.
    std::ofstream(borrowed, std::ios::app | std::ios::binary) << "another build";
    std::filesystem::copy_file(signaturePathFor(donor), signaturePathFor(borrowed));
  }
  // The two flags are the expected answers of the app gate and the widgets gate. No row is true
  // for both, so a gate built from the wrong identifier list shows up.
  const Case cases[] = {
      {"main app", client("app", "com.dostrevel.vantorel"), true, false},
      {"menu bar", client("menubar", "com.dostrevel.vantorel.menubar"), false, true},
      {"widgets", client("widgets", "com.dostrevel.vantorel.macwidgets"), false, true},
      {"main app through an intermediate",
       client("chained", "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_, "chained-leaf"), true,
       false},
      {"unsigned", client("unsigned", ""), false, false},
      {"authority that is no anchor",
       client("stranger", "com.dostrevel.vantorel", "5KD2WX7TMR", stranger_), false, false},
      {"leaf without the marker",
       client("unmarked", "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_, "leaf-unmarked"), false,
       false},
      {"wrong team", client("team", "com.dostrevel.vantorel", "AAAAAAAAAA"), false, false},
      {"identifier differing in case", client("case", "com.dostrevel.Vantorel.Menubar"), false,
       false},
      {"signature made for another binary", borrowed, false, false},
      {"binary changed after signing", tampered, false, false},
  };
  const ClientGate app = gate(appClientIdentifiers);
  const ClientGate widgets = gate(widgetsClientIdentifiers);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts a fresh process per gate. Both gates are asked over the same listener, so
    // only their requirement texts differ.
    const Outcome onApp = connect(app, c.client);
    EXPECT_EQ(onApp.admission.admitted, c.app) << onApp.admission.refusal;
    EXPECT_EQ(onApp.clientStatus, c.app ? 0 : 3);
    const Outcome onWidgets = connect(widgets, c.client);
    EXPECT_EQ(onWidgets.admission.admitted, c.widgets) << onWidgets.admission.refusal;
    EXPECT_EQ(onWidgets.clientStatus, c.widgets ? 0 : 3);
  }
}

TEST_F(PeerGateTest, RefusalSaysWhy) {
  const auto path = client("unsigned", "");
  const Outcome outcome = connect(gate(appClientIdentifiers), path);
  EXPECT_FALSE(outcome.admission.admitted);
  // The text must name the executable as well as the reason, so that a reader of the log can tell
  // which program was turned away.
  EXPECT_NE(outcome.admission.refusal.find(path.string()), std::string::npos);
  EXPECT_NE(outcome.admission.refusal.find("no signature beside the executable"),
            std::string::npos);
}

TEST_F(PeerGateTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "starting a client as another user needs root";
  }
  const uid_t nobody = 65534;
  // Signed exactly like the client the app gate admits, so the uid is the only ground for refusal.
  const auto path = client("app", "com.dostrevel.vantorel");
  const Outcome outcome = connect(gate(appClientIdentifiers), path, nobody);
  EXPECT_FALSE(outcome.admission.admitted);
  EXPECT_NE(outcome.admission.refusal.find("runs as uid 65534"), std::string::npos)
      << outcome.admission.refusal;
  // Status 3 also proves that the client really ran as the other user and connected; a failed
  // switch or exec would give 97 or 98.
  EXPECT_EQ(outcome.clientStatus, 3);
}

TEST_F(PeerGateTest, PeerThatHasExitedIsRefused) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath_.c_str());
    ::_exit(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                            : 1);
  }
  int status = 0;
  // Reaping the child before accepting removes its process entry altogether, while its connection
  // stays queued on the listener. The gate then has a peer but no process to inspect.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  const Admission admission = gate(appClientIdentifiers).check(connection);
  ::close(connection);
  EXPECT_FALSE(admission.admitted);
  EXPECT_FALSE(admission.refusal.empty());
}

TEST_F(PeerGateTest, NotASocketIsRefused) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // A pipe has no socket peer to ask about, so the check must end in a refusal.
  EXPECT_FALSE(gate(appClientIdentifiers).check(pipeFds[0]).admitted);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(PeerGateTest, UnparsableRequirementRefusesEvenAGoodClient) {
  // The text breaks off after an open parenthesis. Construction still succeeds, and the gate stays
  // usable as one that turns everybody away.
  const ClientGate broken("anchor apple generic and (", reader_, peers_);
  EXPECT_FALSE(broken.requirement().valid());
  const Outcome outcome = connect(broken, client("app", "com.dostrevel.vantorel"));
  EXPECT_FALSE(outcome.admission.admitted);
  EXPECT_EQ(outcome.clientStatus, 3);
}

}  // namespace
}  // namespace vantorel::agent::identity
