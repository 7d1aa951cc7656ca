/*
 * Drives a running agent over its Unix sockets and checks a connection from admission to close. An
 * AgentRig listens on an app and a widgets socket; a RawPeer plays the client, sending calls that
 * end in a zero byte. Admission comes first, then the agent's greeting with a nonce, the client's
 * Hello with that nonce, and then the calls. Some tests replace the admission or handle the
 * greeting themselves to probe these steps. What the agent finishes at its own pace, such as
 * ending a read or closing a socket, is awaited with eventually().
 */
#include "agent/varlink_session.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/linux/same_user_admission.hpp"
#include "agent/service_endpoints.hpp"
#include "agent_test_support.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using namespace std::string_literals;

const std::string versionReply = R"({"parameters":{"version":1}})";

// rfind with position 0 tests the start of the text without searching further. The snapshot is
// JSON inside a JSON string, hence the escaped quotes, and what follows the first value is left
// unchecked.
bool isSnapshotReply(const std::string& reply) {
  return reply.rfind(R"({"parameters":{"snapshot":"{\"chipCelsius\":47.3,)", 0) == 0;
}

// Joins the messages into one buffer, so a test can send several calls without waiting between
// them. The last message is terminated too: "a" and "b" become the four bytes a, 0, b, 0.
std::string framed(const std::vector<std::string>& messages) {
  std::string bytes;
  for (const auto& message : messages) {
    bytes += message;
    bytes += '\0';
  }
  return bytes;
}

TEST(VarlinkSession, PipelinedCallsAreAnsweredInTheirOrder) {
  // Sensor replies come late from the reader thread; the quick ones must wait for them.
  AgentSettings settings;
  settings.releaseVersion = "1.0";
  AgentRig rig(chipReader(100ms), settings);
  ASSERT_TRUE(rig.listen());
  RawPeer peer(rig.widgetsSocket());
  peer.send(framed({sensorsCall("ReadSensors"), sensorsCall("Version"), sensorsCall("ReadSensors"),
                    sensorsCall("ReleaseVersion"), sensorsCall("Nope")}));
  // Ends the sending side alone, which tells the agent that no more calls follow while the replies
  // can still come back.
  peer.shutdownWrite();
  const auto replies = peer.repliesUntilClosed();
  ASSERT_TRUE(replies) << "the agent closes after the last reply";
  ASSERT_EQ(replies->size(), 5U);
  EXPECT_TRUE(isSnapshotReply((*replies)[0])) << (*replies)[0];
  EXPECT_EQ((*replies)[1], versionReply);
  EXPECT_TRUE(isSnapshotReply((*replies)[2])) << (*replies)[2];
  EXPECT_EQ((*replies)[3], R"({"parameters":{"version":"1.0"}})");
  // An unknown method is answered with an error in its turn, so it takes the fifth place among the
  // replies.
  EXPECT_NE((*replies)[4].find("MethodNotFound"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

TEST(VarlinkSession, SequentialCallsShareOneConnection) {
  AgentRig rig(chipReader());
  ASSERT_TRUE(rig.listen());
  RawPeer peer(rig.appSocket());
  // Even rounds ask for Version and odd ones for ReadSensors. Reading the reply before the next
  // call keeps one call in flight at a time.
  for (int i = 0; i < 20; ++i) {
    peer.call(sensorsCall(i % 2 == 0 ? "Version" : "ReadSensors"));
    const auto reply = peer.reply();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(i % 2 == 0 ? *reply == versionReply : isSnapshotReply(*reply)) << *reply;
  }
}

TEST(VarlinkSession, CallsBeyondTheInFlightLimitWaitInsteadOfBeingLost) {
  AgentRig rig(chipReader());
  ASSERT_TRUE(rig.listen());
  RawPeer peer(rig.appSocket());
  std::vector<std::string> calls;
  // Ten times the limit goes out together, so most calls have to wait for a place. Calls 0, 3, 6
  // and so on read the sensors; the mix makes a lost or misplaced reply show as the wrong kind at
  // its index.
  for (std::size_t i = 0; i < 10 * maxCallsInFlight; ++i) {
    calls.push_back(sensorsCall(i % 3 == 0 ? "ReadSensors" : "Version"));
  }
  peer.send(framed(calls));
  peer.shutdownWrite();
  const auto replies = peer.repliesUntilClosed(30s);
  ASSERT_TRUE(replies);
  ASSERT_EQ(replies->size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(i % 3 == 0 ? isSnapshotReply((*replies)[i]) : (*replies)[i] == versionReply)
        << "reply " << i << ": " << (*replies)[i];
  }
}

TEST(VarlinkSession, BadInputEndsOnlyItsOwnConnection) {
  struct Case {
    const char* name;
    std::string bytes;
    // Whether the client ends its sending side after the bytes. Where this is false, the agent has
    // to close because of the input alone.
    bool halfClose;
    // Replies owed for the calls before the bad input.
    std::size_t repliesBeforeClose;
  };
  // The zero byte is added as a char; adding the C string "\0" would add nothing.
  const std::string version = sensorsCall("Version") + '\0';
  // The s suffix keeps a zero byte inside a literal: "[1,2]\0"s has six characters, where a C
  // string would end after five. A Version call placed behind the bad part must go unanswered, so
  // only the one before it counts as owed. The oversized text without a terminator shows that the
  // limit applies before a message is complete.
  const std::vector<Case> cases = {
      {"invalid JSON after a call", version + "{not json\0"s + version, false, 1},
      {"not an object", "[1,2]\0"s + version, false, 0},
      {"a call without a method", R"({"parameters":{}})"s + '\0' + version, false, 0},
      {"oversized and unterminated", std::string(maxMessageBytes + 10, 'x'), false, 0},
      {"oversized after a call", version + std::string(maxMessageBytes + 1, ' ') + '\0' + version,
       false, 1},
      {"never terminated, then end of input", sensorsCall("Version"), true, 0},
      {"nothing at all, then end of input", "", true, 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    AgentRig rig(chipReader());
    ASSERT_TRUE(rig.listen());
    // Only the agent's own sockets are counted: its two listeners and whatever
    // connections it still holds. Threads and descriptors that come and go elsewhere
    // in the process (a busy sanitizer build has many) do not change this count.
    const auto runtime = rig.appSocket().parent_path();
    const auto agentSockets = [&] { return socketsBoundUnder(runtime); };
    // Fatal, because the count after the bad input is compared with these two listeners.
    ASSERT_EQ(agentSockets(), 2U);

    // Connected before the bad input is sent, so it shows that a connection already open survives
    // it.
    RawPeer bystander(rig.widgetsSocket());
    ASSERT_TRUE(bystander.connected());
    {
      RawPeer peer(rig.appSocket());
      peer.send(testCase.bytes);
      if (testCase.halfClose) {
        peer.shutdownWrite();
      }
      const auto replies = peer.repliesUntilClosed();
      ASSERT_TRUE(replies) << "the agent ends the connection";
      ASSERT_EQ(replies->size(), testCase.repliesBeforeClose);
      for (const auto& reply : *replies) {
        EXPECT_EQ(reply, versionReply);
      }
    }
    bystander.call(sensorsCall("Version"));
    EXPECT_EQ(bystander.reply(), versionReply) << "others are still served";
    // Closed by hand, since its connection would otherwise keep the count above two.
    bystander.close();
    EXPECT_TRUE(eventually([&] { return agentSockets() == 2U; }))
        << "the agent still holds " << agentSockets() - 2 << " connections";
  }
}

TEST(VarlinkSession, ClientLeavingMidRequestLeavesNothingBehind) {
  // The delay makes the reads last long enough for the client to leave during one.
  AgentRig rig(chipReader(200ms));
  ASSERT_TRUE(rig.listen());
  const auto runtime = rig.appSocket().parent_path();
  {
    RawPeer peer(rig.appSocket());
    peer.call(sensorsCall("ReadSensors"));
    peer.call(sensorsCall("ReadSensors"));
    // Without this wait the peer could be gone before a read began, and the test would look at an
    // idle agent.
    ASSERT_TRUE(eventually([&] { return rig.agent().working() > 0; }));
  }
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }))
      << "the reads finish and end their work";
  EXPECT_TRUE(eventually([&] { return socketsBoundUnder(runtime) == 2U; }));
  // A new connection shows that the agent still serves after a reply had nobody left to receive
  // it.
  RawPeer next(rig.appSocket());
  next.call(sensorsCall("Version"));
  EXPECT_EQ(next.reply(), versionReply);
}

TEST(VarlinkSession, SilentClientHoldsUpNobody) {
  AgentRig rig(chipReader());
  ASSERT_TRUE(rig.listen());
  const auto runtime = rig.appSocket().parent_path();
  // Held by pointer, so the connection can be dropped in the middle of the test. With the two
  // listeners it makes the count of three awaited next.
  auto silent = std::make_unique<RawPeer>(rig.appSocket());
  EXPECT_TRUE(eventually([&] { return socketsBoundUnder(runtime) == 3U; }))
      << "the agent holds the silent connection";
  RawPeer other(rig.appSocket());
  other.call(sensorsCall("ReadSensors"));
  const auto reply = other.reply();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(isSnapshotReply(*reply));
  other.close();
  silent.reset();
  EXPECT_TRUE(eventually([&] { return socketsBoundUnder(runtime) == 2U; }));
  // The read ends its work just after its reply is written, so the count may lag the reply.
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

TEST(VarlinkSession, ARunningReadHoldsUpNoOtherConnection) {
  auto source = std::make_unique<GatedSource>();
  // Taken before the pointer is moved away; the object itself stays where it is, so the test can
  // still steer it.
  GatedSource& gate = *source;
  AgentRig rig(readerOver(std::move(source)));
  ASSERT_TRUE(rig.listen());
  RawPeer reading(rig.widgetsSocket());
  reading.call(sensorsCall("ReadSensors"));
  // From here the sensor read is held back until gate.open(), so replies that reach the others
  // before that cannot have waited for its end.
  ASSERT_TRUE(gate.listed(1));
  // Connections go to the loops in turn: among these, some share the reading one's.
  std::vector<std::unique_ptr<RawPeer>> others;
  for (int i = 0; i < 4; ++i) {
    others.push_back(std::make_unique<RawPeer>(rig.widgetsSocket()));
    others.back()->call(sensorsCall("Version"));
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_EQ(others[i]->reply(5s), versionReply) << "connection " << i << " waited for the read";
  }
  gate.open();
  const auto reply = reading.reply();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"(\"chipCelsius\":41)"), std::string::npos) << *reply;
}

// Records what it was asked and refuses everyone.
class RefuseAll final : public PeerAdmission {
 public:
  void admit(int fd, const ListenerPolicy& listener, Decided decided) override {
    // Recorded before the decision is given, so the entry is there by the time the client hears of
    // its refusal.
    record(fd, listener);
    decided(AdmissionVerdict::refuse(identity::RefusalReason::unsignedCode));
  }
  void record(int fd, const ListenerPolicy& listener) {
    const std::lock_guard guard(mutex_);
    char byte = 0;
    // The check runs before the agent has read anything: once the peer's call has
    // arrived it is still all there.
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    ::poll(&entry, 1, 5000);
    // MSG_PEEK leaves the byte in the socket and MSG_DONTWAIT keeps recv from blocking when poll
    // ran out of time. True means that an unread byte was waiting.
    unreadBytes_.push_back(::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1);
    policies_.push_back(listener);
  }
  // Returns a copy made under the lock, because admissions add to the vector while the agent runs.
  std::vector<ListenerPolicy> policies() const {
    const std::lock_guard guard(mutex_);
    return policies_;
  }
  std::vector<bool> unreadBytes() const {
    const std::lock_guard guard(mutex_);
    return unreadBytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ListenerPolicy> policies_;
  std::vector<bool> unreadBytes_;
};

TEST(VarlinkSession, RefusedPeerIsToldWhyAndClosedUnreadAndCountsAsNoActivity) {
  auto admission = std::make_shared<RefuseAll>();
  AgentSettings settings;
  settings.admission = admission;
  AgentRig rig(chipReader(), settings);
  ASSERT_TRUE(rig.listen());
  // Taken before the first connection; the exact comparison at the end holds only if a refusal
  // leaves this time untouched.
  const double before = rig.agent().lastActivity();
  // The app socket goes first, and the recorded policies are indexed in this order below.
  for (const auto& socket : {rig.appSocket(), rig.widgetsSocket()}) {
    // Greeting::leave hands the agent's first message to the test. Here that is the refusal, as a
    // refused peer gets no greeting.
    RawPeer peer(socket, RawPeer::Greeting::leave);
    peer.call(sensorsCall("ReadSensors"));
    const auto replies = peer.repliesUntilClosed();
    ASSERT_TRUE(replies);
    // The one message there is, whatever the call asked.
    EXPECT_EQ(
        *replies,
        std::vector<std::string>{
            R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":"unsigned"}})"});
  }
  const auto policies = admission->policies();
  ASSERT_EQ(policies.size(), 2U);
  EXPECT_EQ(policies[0].serviceName, appServiceName);
  EXPECT_TRUE(policies[0].readsActivationLock);
  EXPECT_EQ(policies[0].allowedIdentifiers, std::vector<std::string>{"com.dostrevel.vantorel"});
  // The requirement holds the identifier twice: by itself, and behind the team prefix in the
  // entitlement.
  EXPECT_EQ(
      policies[0].requirement,
      R"(anchor apple generic and ((identifier "com.dostrevel.vantorel" and (certificate leaf[field.1.2.840.113635.100.6.1.9] exists and entitlement["com.apple.application-identifier"] = "5KD2WX7TMR.com.dostrevel.vantorel"))))");
  EXPECT_EQ(policies[1].serviceName, widgetsServiceName);
  EXPECT_FALSE(policies[1].readsActivationLock);
  EXPECT_EQ(policies[1].allowedIdentifiers.size(), 2U);
  EXPECT_EQ(admission->unreadBytes(), (std::vector<bool>{true, true}));
  EXPECT_EQ(rig.agent().working(), 0);
  EXPECT_EQ(rig.agent().lastActivity(), before);
}

const std::string helloExpected =
    R"({"error":"com.dostrevel.vantorel.sensors.HelloExpected","parameters":{}})";

// Reads the greeting of a peer that leaves the handshake to the test; its nonce.
std::string greetingOf(RawPeer& peer) {
  // These checks are not fatal because gtest's ASSERT macros need a function that returns void. A
  // failure gives an empty text instead.
  const auto greeting = peer.reply();
  EXPECT_TRUE(greeting) << "the agent greets first";
  const auto nonce = greeting ? greetingNonce(*greeting) : std::nullopt;
  EXPECT_TRUE(nonce) << greeting.value_or("");
  return nonce.value_or("");
}

TEST(VarlinkSession, OnlyCallsAfterHelloWithTheGreetingsNonceAreServed) {
  struct Case {
    const char* name;
    // Builds the first message from the connection's nonce, which is not known until the agent has
    // greeted.
    std::function<std::string(const std::string& nonce)> first;
    // The complete list of messages expected after the greeting, up to the close.
    std::vector<std::string> replies;
  };
  // A oneway Hello gets no reply of its own, so that case expects one reply where the plain Hello
  // expects two. A wrong first message is answered with one error, and the Version call behind it
  // gets nothing.
  const std::vector<Case> cases = {
      {"Hello, oneway", [](const std::string& nonce) { return helloCall(nonce); }, {versionReply}},
      {"Hello with its reply",
       [](const std::string& nonce) {
         return R"({"method":"com.dostrevel.vantorel.sensors.Hello","parameters":{"nonce":")" +
                nonce + R"("}})";
       },
       {R"({"parameters":{}})", versionReply}},
      {"another nonce",
       [](const std::string& nonce) {
         std::string other = nonce;
         // Looks at the old digit so that the new one is sure to differ: '0' becomes '1' and
         // anything else becomes '0'.
         other[0] = other[0] == '0' ? '1' : '0';
         return helloCall(other);
       },
       {helloExpected}},
      {"Hello with one parameter more",
       [](const std::string& nonce) {
         // The nonce is the right one here, so it is the additional parameter alone that makes the
         // agent refuse.
         return R"({"method":"com.dostrevel.vantorel.sensors.Hello","oneway":true,"parameters":{"nonce":")" +
                nonce + R"(","more":1}})";
       },
       {helloExpected}},
      {"no Hello at all",
       [](const std::string&) { return sensorsCall("Version"); },
       {helloExpected}},
  };
  AgentRig rig(chipReader());
  ASSERT_TRUE(rig.listen());
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RawPeer peer(rig.appSocket(), RawPeer::Greeting::leave);
    const std::string nonce = greetingOf(peer);
    // Fatal, because one of the cases changes the first character and needs a nonce that is not
    // empty.
    ASSERT_EQ(nonce.size(), 32U);
    // The Version call travels right behind the first message, so the client does not wait to
    // learn whether its Hello was accepted.
    peer.send(framed({testCase.first(nonce), sensorsCall("Version")}));
    peer.shutdownWrite();
    EXPECT_EQ(peer.repliesUntilClosed(), testCase.replies);
  }
  RawPeer first(rig.appSocket(), RawPeer::Greeting::leave);
  RawPeer second(rig.appSocket(), RawPeer::Greeting::leave);
  EXPECT_NE(greetingOf(first), greetingOf(second)) << "a fresh nonce for each connection";
}

// Admits each connection only once the client's first bytes have arrived, as a slow
// check of a client that did not wait would.
class AdmitOnceSomethingWaits final : public PeerAdmission {
 public:
  void admit(int fd, const ListenerPolicy&, Decided decided) override {
    // poll only looks, so the bytes are still unread in the socket when the connection is
    // admitted. After five seconds without input it is admitted all the same.
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    ::poll(&entry, 1, 5000);
    decided(AdmissionVerdict::admit());
  }
};

TEST(VarlinkSession, WhatWasSentBeforeTheGreetingIsNeverServed) {
  AgentSettings settings;
  settings.admission = std::make_shared<AdmitOnceSomethingWaits>();
  AgentRig rig(chipReader(), settings);
  ASSERT_TRUE(rig.listen());
  const std::vector<std::vector<std::string>> early = {
      {sensorsCall("Version")},
      // A guessed Hello is no better.
      {helloCall(std::string(32, '0')), sensorsCall("Version")},
  };
  for (const auto& calls : early) {
    RawPeer peer(rig.appSocket(), RawPeer::Greeting::leave);
    // The sending side stays open afterwards, so the end of the connection has to come from the
    // agent.
    peer.send(framed(calls));
    EXPECT_EQ(peer.repliesUntilClosed(), std::vector<std::string>{helloExpected})
        << "no greeting, nothing served, the connection closed";
  }
}

// Admits every connection with a guard that serves only chunks of one pid.
class AdmitOnePid final : public PeerAdmission {
 public:
  explicit AdmitOnePid(pid_t pid) : pid_(pid) {}
  void admit(int, const ListenerPolicy&, Decided decided) override {
    // Whoever connects is admitted here; the choice is left to the guard, which judges the sender
    // of what arrives later.
    decided(AdmissionVerdict::admit(std::make_shared<Guard>(pid_)));
  }

 private:
  struct Guard final : SenderGuard {
    explicit Guard(pid_t only) : pid(only) {}
    // Compares the process that sent the bytes, not the one that connected. A descriptor can pass
    // to another process with its connection intact, but the sender's pid changes.
    bool admits(const identity::SenderCredentials& sender) override { return sender.pid == pid; }
    pid_t pid;
  };
  pid_t pid_;
};

TEST(VarlinkSession, AChunkOfAnyoneButTheAdmittedProcessEndsTheConnection) {
  AgentSettings settings;
  // The pid of the test process itself, from which RawPeer sends.
  settings.admission = std::make_shared<AdmitOnePid>(::getpid());
  AgentRig rig(chipReader(), settings);
  ASSERT_TRUE(rig.listen());
  RawPeer peer(rig.appSocket());
  peer.call(sensorsCall("Version"));
  EXPECT_EQ(peer.reply(), versionReply) << "the admitted process is served";
  // fork copies the open descriptor, so the child writes to the same connection under a pid of its
  // own.
  const pid_t child = ::fork();
  // The child leaves through _exit, which skips the exit handlers and stream flushing of the
  // copied test process. Its status says whether the send worked.
  if (child == 0) {
    // A child the connection was handed to.
    std::string call = sensorsCall("Version") + '\0';
    ::_exit(::send(peer.fd(), call.data(), call.size(), MSG_NOSIGNAL) > 0 ? 0 : 1);
  }
  // Waiting for the child puts its bytes into the stream ahead of the parent's next call.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 0 means the child's bytes were sent, so what follows is the agent's response to them
  // and not to a send that failed.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  peer.call(sensorsCall("Version"));
  const auto replies = peer.repliesUntilClosed();
  ASSERT_TRUE(replies) << "the connection ends";
  EXPECT_TRUE(replies->empty()) << "unanswered, the admitted process's later call too";
}

TEST(SameUserAdmission, AdmitsOnlyPeersOfTheSameUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as another user";
  }
  TempDir folder;
  // The other user must be able to pass through the folder to reach the socket in it.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto path = folder.path() / "door";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  ASSERT_EQ(::bind(listener, generic, sizeof address), 0);
  // bind() applies the umask to the socket file, so the write permission that a connecting user
  // needs is set afterwards.
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  linux_backend::SameUserAdmission admission;
  // Past the root check, 0 is the test's own user; 65534 only has to be a different one.
  for (const uid_t uid : {uid_t{0}, uid_t{65534}}) {
    SCOPED_TRACE(uid);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The user is changed before the connect because the kernel records the peer's credentials
      // at that moment. The exit codes 2 and 3 tell a failed setuid from a failed connect.
      if (::setuid(uid) != 0) {
        ::_exit(2);
      }
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ::_exit(::connect(fd, generic, sizeof address) == 0 ? 0 : 3);
    }
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    // The child may have exited by now; the user it connected as stays recorded with the
    // connection.
    EXPECT_EQ(admission.admits(connection), uid == 0);
    ::close(connection);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 0 confirms that the child did change its user and connect, so a refusal above was a
    // judgement on the right uid.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ::close(listener);
}

}  // namespace
}  // namespace vantorel::agent
