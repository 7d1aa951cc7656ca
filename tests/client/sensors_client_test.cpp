/*
 * Exercises the client side of the agent's protocol at two levels. ScriptedTransport hands
 * prepared replies to SensorsClient without a socket, to check how calls are worded and replies
 * decoded. SocketServer plays the agent on a real Unix socket in its own thread, to check framing,
 * the greeting, time limits and failures. A message is JSON text ended by a zero byte; the agent
 * speaks first with a nonce, the client answers with Hello, and then calls follow. Some tests
 * change state of the whole process: its dumpable flag and XDG_RUNTIME_DIR.
 */
#include "client/sensors_client.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/linux/admission_window.hpp"
#include "client/linux/unix_socket_transport.hpp"

namespace vantorel::client {
namespace {

using namespace std::chrono_literals;

// Answers each call with the next scripted reply (or a failure) and keeps the calls.
class ScriptedTransport final : public MessageTransport {
 public:
  // sent is kept by reference because the client takes ownership of the transport, while the test
  // still wants to read the calls. The vector must therefore outlive the client.
  ScriptedTransport(std::vector<std::string>& sent, std::deque<Result<std::string>> replies)
      : sent_(sent), replies_(std::move(replies)) {}

  // The call is recorded before the reply is looked up, so it is kept even when the script answers
  // with a failure.
  Result<std::string> exchange(std::string_view message) override {
    sent_.emplace_back(message);
    return receive();
  }

  Result<std::string> receive() override {
    // A call beyond the script gets an error at once, so the test fails instead of waiting.
    if (replies_.empty()) {
      return ClientError{"no reply scripted"};
    }
    // The reply is moved out before pop_front destroys its place in the queue.
    auto reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

  // A posted message has no answer, so it is recorded without using up a scripted reply.
  Result<bool> post(std::string_view message) override {
    sent_.emplace_back(message);
    return true;
  }

 private:
  std::vector<std::string>& sent_;
  std::deque<Result<std::string>> replies_;
};

// Goes straight to the transport, so no greeting or Hello appears in sent. The script holds one
// reply; a second exchange gets "no reply scripted".
SensorsClient clientAnswering(std::vector<std::string>& sent, Result<std::string> reply) {
  return SensorsClient(
      std::make_unique<ScriptedTransport>(sent, std::deque<Result<std::string>>{std::move(reply)}));
}

// What one call made of one reply: its value as text, or "error: <message>".
using Describe = std::function<std::string(SensorsClient&)>;

// Keeps three outcomes apart: the call failed, the call worked but the agent stated no value, and
// a value came.
template <typename T>
std::string describe(const Result<std::optional<T>>& result) {
  if (!result) {
    return "error: " + result.error();
  }
  // This asks whether a value is present, not what it is: a lock of false passes on and becomes
  // "false", not "none".
  if (!result.value()) {
    return "none";
  }
  // The branch has to be chosen at compile time: a bool cannot be returned as a string, nor a
  // string tested as a condition.
  if constexpr (std::is_same_v<T, bool>) {
    return *result.value() ? "true" : "false";
  } else {
    return *result.value();
  }
}

TEST(SensorsClient, ReadsEachReplyOrSaysWhyNot) {
  struct Case {
    const char* name;
    Describe call;
    std::string method;
    std::string reply;
    std::string expected;  // a prefix of the description
  };
  // The version is required, so its result holds a plain number: a reply without one is an error,
  // where a missing snapshot or lock is "none".
  const Describe version = [](SensorsClient& client) {
    const auto result = client.version();
    return result ? std::to_string(result.value()) : "error: " + result.error();
  };
  const Describe sensors = [](SensorsClient& client) { return describe(client.readSensorsJSON()); };
  const Describe lock = [](SensorsClient& client) { return describe(client.readActivationLock()); };
  const Describe release = [](SensorsClient& client) { return describe(client.releaseVersion()); };
  // An absent or null snapshot reads as "none", but a value of the wrong type is an error and is
  // not converted: 1 is not true, and 1.5 is not rounded. 9223372036854775808 is one more than a
  // signed 64-bit integer can hold, so it must be refused and not wrap to a negative number.
  const std::vector<Case> cases = {
      {"version", version, "Version", R"({"parameters":{"version":1}})", "1"},
      {"version missing", version, "Version", R"({"parameters":{}})", "error: "},
      {"version as text", version, "Version", R"({"parameters":{"version":"1"}})", "error: "},
      {"fractional version", version, "Version", R"({"parameters":{"version":1.5}})", "error: "},
      {"negative version", version, "Version", R"({"parameters":{"version":-2}})", "-2"},
      {"version beyond the signed range", version, "Version",
       R"({"parameters":{"version":9223372036854775808}})", "error: "},
      {"snapshot", sensors, "ReadSensors", R"({"parameters":{"snapshot":"{\"x\":1}"}})",
       R"({"x":1})"},
      {"no snapshot", sensors, "ReadSensors", R"({"parameters":{}})", "none"},
      {"null snapshot", sensors, "ReadSensors", R"({"parameters":{"snapshot":null}})", "none"},
      {"reply without parameters", sensors, "ReadSensors", R"({})", "none"},
      {"snapshot as an object", sensors, "ReadSensors", R"({"parameters":{"snapshot":{}}})",
       "error: "},
      {"lock enabled", lock, "ReadActivationLock", R"({"parameters":{"enabled":true}})", "true"},
      {"lock disabled", lock, "ReadActivationLock", R"({"parameters":{"enabled":false}})", "false"},
      {"lock not stated", lock, "ReadActivationLock", R"({"parameters":{}})", "none"},
      {"lock as a number", lock, "ReadActivationLock", R"({"parameters":{"enabled":1}})",
       "error: "},
      {"release", release, "ReleaseVersion", R"({"parameters":{"version":"1.4.2"}})", "1.4.2"},
      {"no release", release, "ReleaseVersion", R"({"parameters":{}})", "none"},
      {"agent error", release, "ReleaseVersion",
       R"({"error":"org.varlink.service.MethodNotFound","parameters":{"method":"x"}})",
       "error: the agent refused ReleaseVersion: org.varlink.service.MethodNotFound"},
      {"not JSON", lock, "ReadActivationLock", "garbage", "error: "},
      {"not an object", version, "Version", "[1]", "error: "},
      {"parameters not an object", version, "Version", R"({"parameters":[]})", "error: "},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<std::string> sent;
    auto client = clientAnswering(sent, testCase.reply);
    const std::string description = testCase.call(client);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test: "error: " accepts whatever reason follows.
    EXPECT_EQ(description.rfind(testCase.expected, 0), 0U) << description;
    // Fatal, because the next line reads sent[0].
    ASSERT_EQ(sent.size(), 1U);
    // The whole message is compared, so a call without arguments must not carry a parameters
    // member.
    EXPECT_EQ(sent[0], R"({"method":"com.dostrevel.vantorel.sensors.)" + testCase.method + "\"}");
  }
}

TEST(SensorsClient, DecodesTheSnapshotOrFailsOnOneItCannotRead) {
  std::vector<std::string> sent;
  // The snapshot is JSON text inside a JSON string, so it is decoded twice: once as part of the
  // reply, then on its own.
  auto good = clientAnswering(
      sent,
      std::string(
          R"({"parameters":{"snapshot":"{\"chipCelsius\":47.3,\"date\":\"2025-03-04T05:06:07Z\",\"fanRPM\":[900],\"version\":2}"}})"));
  const auto snapshot = good.readSensors();
  ASSERT_TRUE(snapshot) << snapshot.error();
  // The line before asks whether the call worked, this one whether a snapshot came with it; both
  // must hold before the fields are read.
  ASSERT_TRUE(snapshot.value());
  EXPECT_EQ(snapshot.value()->chipCelsius, 47.3);
  EXPECT_EQ(snapshot.value()->fanRPM, std::vector<std::int64_t>{900});

  // Valid JSON, but without the date and version of the good one. It has to be a failure, because
  // an empty optional would claim that the agent had no snapshot.
  auto bad = clientAnswering(sent, std::string(R"({"parameters":{"snapshot":"{\"fanRPM\":[]}"}})"));
  const auto undated = bad.readSensors();
  ASSERT_FALSE(undated);
  EXPECT_NE(undated.error().find("cannot be read"), std::string::npos);

  auto none = clientAnswering(sent, std::string(R"({"parameters":{}})"));
  const auto absent = none.readSensors();
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent.value(), std::nullopt);
}

TEST(SensorsClient, TransportFailureIsTheCallsFailure) {
  std::vector<std::string> sent;
  auto client = clientAnswering(sent, ClientError{"the agent did not reply in time"});
  const auto result = client.version();
  ASSERT_FALSE(result);
  // The transport's message reaches the caller unchanged, with nothing put before it.
  EXPECT_EQ(result.error(), "the agent did not reply in time");
}

// A scripted agent on a real socket: for each accepted connection, `serve` gets the fd.
class SocketServer {
 public:
  // The socket is listening before the constructor returns, so a client may connect at once; the
  // kernel queues it until the thread accepts. One connection is served in the object's lifetime.
  explicit SocketServer(std::function<void(int)> serve) {
    // The process id keeps parallel test processes apart, the counter keeps servers within one
    // process apart. The name is short because the whole path has to fit in sun_path, which is
    // small.
    folder_ = std::filesystem::temp_directory_path() /
              ("vc-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directory(folder_);
    path_ = folder_ / "agent";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy leaves the last byte alone, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    // Started last, since the thread reads listener_. It captures this, so the object has to stay
    // where it is until the join.
    thread_ = std::thread([this, serve = std::move(serve)] {
      const int connection = ::accept(listener_, nullptr, nullptr);
      // accept fails when the destructor shuts the listener down before a client has come; then
      // there is nothing to serve.
      if (connection >= 0) {
        // The connection is closed as soon as serve returns, so a function that simply returns
        // plays an agent that hangs up.
        serve(connection);
        ::close(connection);
      }
    });
  }
  // The order matters: shutdown wakes an accept that still waits, the join lets serve finish, and
  // only then is the descriptor closed, so that its number cannot be reused under the thread.
  ~SocketServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // Waits as long as serve runs. Tests declare the server before the client, so the client is
    // destroyed first and its closing ends a readCall that is still waiting.
    thread_.join();
    ::close(listener_);
    std::filesystem::remove_all(folder_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path folder_;
  std::filesystem::path path_;
  int listener_ = -1;
  std::thread thread_;
};

// send may take just a part, so what was taken is cut off and the rest tried again. MSG_NOSIGNAL
// turns a write to a closed peer into an error, where SIGPIPE would end the whole test process. On
// an error the rest is dropped, which suits a client that has given up.
void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads up to the zero byte, which is consumed but not returned. Going byte by byte leaves a
// following message untouched in the socket. If the client closes first, the result is what came
// so far, possibly nothing.
std::string readCall(int fd) {
  std::string call;
  char byte = 1;
  while (::recv(fd, &byte, 1, 0) == 1 && byte != '\0') {
    call += byte;
  }
  return call;
}

// A fixed value, so that the Hello which must repeat it can be compared in full.
const std::string nonce(32, '7');

// Opens the connection as the agent does: the greeting, then the client's Hello.
std::string greet(int fd) {
  // The terminator is added as a one-character string because a literal converted to std::string
  // would stop at its first zero byte.
  sendAll(fd, R"({"parameters":{"nonce":")" + nonce + R"("}})" + std::string(1, '\0'));
  return readCall(fd);
}

TEST(UnixSocketTransport, RepliesAreCutAtTheirTerminatorsWhateverThePieces) {
  using namespace std::string_literals;
  // The pieces ignore message borders: the first reply is split inside the word "version", and its
  // end arrives together with the whole second reply. The client must keep what follows the first
  // terminator for its next call.
  SocketServer server([](int fd) {
    greet(fd);
    readCall(fd);
    // The first reply in two pieces, the second arriving with the first's end.
    sendAll(fd, R"({"parameters":{"vers)");
    // Gives the client time to read the first piece by itself; without the pause both could arrive
    // as one.
    std::this_thread::sleep_for(20ms);
    // The s suffix makes this a std::string, so adding '\0' appends a byte; on a plain literal it
    // would be pointer arithmetic.
    sendAll(fd, R"(ion":1}})"s + '\0' + R"({"parameters":{"version":"2.0"}})" + '\0');
    // The second reply is already on its way. Waiting for the call it belongs to keeps the
    // connection open until the client has made it.
    readCall(fd);
  });
  auto connected = SensorsClient::connectTo(server.path());
  ASSERT_TRUE(connected) << connected.error();
  auto client = std::move(connected).value();
  const auto version = client.version();
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(version.value(), 1);
  const auto release = client.releaseVersion();
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release.value(), std::optional<std::string>("2.0"));
}

TEST(UnixSocketTransport, WithoutWaitingTakesAReplyOnlyOnceAllOfItHasCome) {
  using namespace std::string_literals;
  // The two promises hold the server between its steps, so that the test looks at the stream at
  // known points and not by timing.
  std::promise<void> firstTaken;
  std::promise<void> secondLookedAt;
  SocketServer server([&](int fd) {
    // The transport is used here without SensorsClient, so there is no greeting and the first
    // message is already a reply.
    sendAll(fd, R"({"parameters":{"vers)");
    firstTaken.get_future().wait_for(5s);  // not for ever where the test has failed
    sendAll(fd, R"(ion":1}})"s + '\0' + R"({"param)");
    // Returning closes the connection, so this holds it open until the test has seen that the
    // unfinished second reply is not given out.
    secondLookedAt.get_future().wait_for(5s);
  });
  auto connected = linux_backend::UnixSocketTransport::connect(server.path(), 2s);
  ASSERT_TRUE(connected) << connected.error();
  auto transport = std::move(connected).value();
  const auto waitForInput = [&] {
    pollfd input{transport.nativeHandle(), POLLIN, 0};
    // A closed connection wakes poll as well as new bytes do; the last wait of this test relies on
    // that.
    return ::poll(&input, 1, 2000) == 1;
  };

  ASSERT_TRUE(waitForInput());
  auto taken = transport.receiveReady();
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken.value(), std::nullopt) << "half a reply is not a reply";
  firstTaken.set_value();
  // Both pieces of the first reply, and the start of a second that must wait.
  for (int look = 0; look < 2 && taken && !taken.value(); ++look) {
    // Waiting before a look keeps the loop from using up both looks before the server has sent the
    // rest. The loop stops early on a failure or once a reply is whole.
    ASSERT_TRUE(waitForInput());
    taken = transport.receiveReady();
  }
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken.value(), std::optional<std::string>(R"({"parameters":{"version":1}})"));
  // No wait this time: the call must return at once and keep the start of the second reply to
  // itself.
  taken = transport.receiveReady();
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken.value(), std::nullopt);
  // The agent closes before the second reply is whole.
  secondLookedAt.set_value();
  ASSERT_TRUE(waitForInput());
  taken = transport.receiveReady();
  // With the agent gone the reply can no longer be completed, so this is a failure; nullopt would
  // tell the caller to look again later.
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "the agent closed the connection without replying");
  // After the failure the transport no longer offers a descriptor, so a caller must ask for the
  // handle again before it polls.
  EXPECT_EQ(transport.nativeHandle(), -1);
}

TEST(UnixSocketTransport, WaitsForTheGreetingAndAnswersItBeforeItsFirstCall) {
  // The server thread writes these before it sends the version reply, and the test reads them
  // after that reply has come, so the two do not touch them at once.
  std::string early;
  std::string hello;
  std::string call;
  // The flag itself is not negative, so -1 would show that the server did not get as far as
  // reading it.
  int dumpableWhileLookedAt = -1;
  SocketServer server([&](int fd) {
    // Long enough for a client that does not wait to have sent its call.
    std::this_thread::sleep_for(100ms);
    char byte = 0;
    // MSG_PEEK leaves a byte in place for the later reads, and MSG_DONTWAIT returns at once when
    // there is none.
    early = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ? "something" : "";
    // The server is a thread of the same process, so this reads the very flag that the connecting
    // client controls.
    dumpableWhileLookedAt = ::prctl(PR_GET_DUMPABLE);
    hello = greet(fd);
    call = readCall(fd);
    sendAll(fd, R"({"parameters":{"version":1}})" + std::string(1, '\0'));
  });
  auto connected = SensorsClient::connectTo(server.path());
  ASSERT_TRUE(connected) << connected.error();
  // The flag was 1 while the server looked and must be 0 by the time connectTo returns, so it
  // drops during connecting and not at the first call.
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0) << "nobody of this user may attach once greeted";
  auto client = std::move(connected).value();
  const auto version = client.version();
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(early, "") << "nothing is sent before the greeting";
  EXPECT_EQ(dumpableWhileLookedAt, 1) << "the agent can read what this process runs";
  // The Hello is marked oneway and gets no reply, so the server goes straight on to read the first
  // call.
  EXPECT_EQ(hello, R"({"method":"com.dostrevel.vantorel.sensors.Hello","oneway":true,)"
                   R"("parameters":{"nonce":")" +
                       nonce + R"("}})");
  EXPECT_EQ(call, R"({"method":"com.dostrevel.vantorel.sensors.Version"})");
}

// Open windows count together: closing the inner one must not lower the flag while the outer is
// open. Opening a window raises the flag even if an earlier connection in this process left it at
// 0, and the last one to close leaves it at 0.
TEST(AdmissionWindow, TheProcessStaysDumpableUntilTheLastWindowCloses) {
  {
    const linux_backend::AdmissionWindow first;
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
    { const linux_backend::AdmissionWindow second; }
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1) << "another connection is still being looked at";
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
}

TEST(UnixSocketTransport, FailuresSayWhatHappened) {
  // Builds a complete refusal, terminator included, to be sent where the client expects the
  // greeting.
  const auto refusal = [](const std::string& reason) {
    return R"({"error":"com.dostrevel.vantorel.sensors.ClientRefused","parameters":{"reason":")" +
           reason + "\"}}" + std::string(1, '\0');
  };
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    const char* messagePart;
    FailureKind kind;
    // Empty for failures that are no refusal. A refusal with a name the library lacks still has a
    // value here, RefusalReason::unknown.
    std::optional<RefusalReason> refusal;
    // The failure comes when connecting, before any call.
    bool whenConnecting = false;
  };
  const std::vector<Case> cases = {
      {"closed without a reply",
       [](int fd) {
         // This server takes the call before it closes, while the next row closes right after the
         // Hello and may leave the call unread. Both must be reported as a lost connection.
         greet(fd);
         readCall(fd);
       },
       "closed the connection", FailureKind::connectionLost, std::nullopt},
      {"closed unread after the greeting", [](int fd) { greet(fd); }, "closed the connection",
       FailureKind::connectionLost, std::nullopt},
      {"closed without a greeting", [](int) {}, "closed the connection",
       FailureKind::connectionLost, std::nullopt, true},
      // The agent says why in place of its greeting, and closes.
      {"refused, told why", [&](int fd) { sendAll(fd, refusal("unsigned")); },
       "this program is not signed", FailureKind::clientRefused, RefusalReason::unsignedCode, true},
      {"refused after a while",
       [&](int fd) {
         // Slower than the other refusals, but within the 300 ms the client waits, so the reason
         // must still get through.
         std::this_thread::sleep_for(100ms);
         sendAll(fd, refusal("badSignature"));
       },
       "signature does not match", FailureKind::clientRefused, RefusalReason::badSignature, true},
      {"refused for a reason this library does not know",
       [&](int fd) { sendAll(fd, refusal("quarantined")); }, "reason this program does not know",
       FailureKind::clientRefused, RefusalReason::unknown, true},
      {"no greeting in time", [](int) { std::this_thread::sleep_for(600ms); },
       "did not reply in time", FailureKind::timedOut, std::nullopt, true},
      {"a greeting without a nonce",
       [](int fd) { sendAll(fd, R"({"parameters":{}})" + std::string(1, '\0')); },
       "did not open the connection with a greeting", FailureKind::badReply, std::nullopt, true},
      {"no reply in time",
       [](int fd) {
         greet(fd);
         readCall(fd);
         // Twice the client's limit of 300 ms, so the limit runs out while the connection is still
         // open and the failure is not taken for a lost connection.
         std::this_thread::sleep_for(600ms);
       },
       "did not reply in time", FailureKind::timedOut, std::nullopt},
      {"reply too long",
       [](int fd) {
         greet(fd);
         readCall(fd);
         // No zero byte comes at all, so the client has to give up by length: the text is 4096
         // bytes longer than the limit.
         sendAll(fd, std::string(linux_backend::maxReplyBytes + 4096, 'x'));
       },
       "too long", FailureKind::badReply, std::nullopt},
      {"another error",
       [](int fd) {
         greet(fd);
         readCall(fd);
         // An error other than a refusal, answering a call, counts as a bad reply and carries no
         // refusal reason.
         sendAll(fd, R"({"error":"org.varlink.service.MethodNotFound"})" + std::string(1, '\0'));
       },
       "MethodNotFound", FailureKind::badReply, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    SocketServer server(testCase.serve);
    // The limit covers the greeting as well as replies: a server silent from the start already
    // fails here.
    auto connected = SensorsClient::connectTo(server.path(), 300ms);
    if (testCase.whenConnecting) {
      ASSERT_FALSE(connected);
      EXPECT_NE(connected.error().find(testCase.messagePart), std::string::npos)
          << connected.error();
      EXPECT_EQ(connected.failure().kind, testCase.kind);
      EXPECT_EQ(connected.failure().refusal, testCase.refusal);
      // Without a connection there is no client, so the checks on calls below do not apply.
      continue;
    }
    ASSERT_TRUE(connected) << connected.error();
    auto client = std::move(connected).value();
    const auto result = client.version();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(testCase.messagePart), std::string::npos) << result.error();
    EXPECT_EQ(result.failure().kind, testCase.kind);
    EXPECT_EQ(result.failure().refusal, testCase.refusal);
    // The connection is not used again: a late reply must not pass for the next one's.
    const auto again = client.version();
    ASSERT_FALSE(again);
    // After a bad reply it is enough that the second call fails. After a lost connection or a
    // timeout its message must also say that the connection is closed.
    if (testCase.kind != FailureKind::badReply) {
      EXPECT_NE(again.error().find("closed"), std::string::npos) << again.error();
    }
  }
}

TEST(RefusalReason, NamesGoBothWays) {
  // unknown is left out: it stands for names the library does not have, so it has no name of its
  // own to come back from.
  for (const auto reason :
       {RefusalReason::unsignedCode, RefusalReason::badSignature, RefusalReason::untrusted,
        RefusalReason::requirementNotMet, RefusalReason::otherUser}) {
    EXPECT_EQ(refusalReasonFromName(refusalReasonName(reason)), reason);
    EXPECT_FALSE(describeRefusal(reason).empty());
  }
  // The name is the word sent in a refusal and can differ from the enumerator, since unsigned is a
  // C++ keyword.
  EXPECT_EQ(refusalReasonName(RefusalReason::unsignedCode), "unsigned");
  // Names are matched by case, and one that does not match gives unknown rather than an error.
  EXPECT_EQ(refusalReasonFromName("Unsigned"), RefusalReason::unknown);
}

TEST(UnixSocketTransport, NoAgentListening) {
  // SocketServer folders also begin with "vc-" but go on with a process id, so they cannot collide
  // with this name.
  const auto missing = std::filesystem::temp_directory_path() / "vc-no-such-agent";
  const auto connected = SensorsClient::connectTo(missing);
  ASSERT_FALSE(connected);
  EXPECT_NE(connected.error().find("not running"), std::string::npos) << connected.error();
  // Callers can tell a missing agent from one that hung up, which is connectionLost, without
  // reading the message.
  EXPECT_EQ(connected.failure().kind, FailureKind::agentNotRunning);
}

TEST(ServiceSocketPath, ComesFromTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The text is copied because setenv and unsetenv may invalidate the pointer from getenv. After
  // the loop saved serves just to tell whether the variable was set.
  const std::string previous = saved != nullptr ? saved : "";
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> expected;
  };
  // An absolute folder gets the service name appended. Unset, empty and relative values are
  // refused alike, so a socket path cannot depend on the current folder.
  for (const auto& [value, expected] : std::vector<Case>{
           {"/run/user/1000", "/run/user/1000/svc.name"},
           {nullptr, std::nullopt},
           {"", std::nullopt},
           {"relative/dir", std::nullopt},
       }) {
    SCOPED_TRACE(value != nullptr ? value : "(unset)");
    if (value != nullptr) {
      ::setenv("XDG_RUNTIME_DIR", value, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    const auto path = linux_backend::serviceSocketPath("svc.name");
    if (expected) {
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(path.value(), *expected);
    } else {
      ASSERT_FALSE(path);
      // The message has to name the variable, so that the user knows what to set.
      EXPECT_NE(path.error().find("XDG_RUNTIME_DIR"), std::string::npos);
    }
  }
  // Unset and empty are different states, so a variable that was missing before is removed again
  // and not set to "".
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace vantorel::client
