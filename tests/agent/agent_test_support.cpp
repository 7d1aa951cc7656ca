/*
 * Gives the agent tests canned and gated temperature sources, a complete agent running inside the
 * test process, and a raw socket client to talk to it. A test builds a reader over a source, hands
 * it to AgentRig, calls listen() and then connects a RawPeer to a socket in the rig's temporary
 * folder. RawPeer keeps received bytes that it has not handed out yet in pending_, which the
 * handshake and both ways of reading share. The rig's exit hook and the test's queries meet in
 * exits_, guarded by exitMutex_. The other helpers poll for a condition, build or recognise
 * messages, and read /proc to count descriptors.
 */
#include "agent_test_support.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <asio/post.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "agent/linux/service_sockets.hpp"
#include "agent/service_endpoints.hpp"
#include "sensors/hid_temperature_reader.hpp"

namespace vantorel::agent::testing {

std::optional<std::vector<sensors::TemperatureService>> ScriptedSource::copyServices() {
  if (delay_.count() > 0) {
    std::this_thread::sleep_for(delay_);
  }
  return services_;
}

// The listing takes its number before it waits, so its temperature is settled by when it started:
// the first reads 41.0 and the second 42.0, whenever the gate opens. Waiting releases lock_, which
// lets listed(), listings() and open() run meanwhile.
std::optional<std::vector<sensors::TemperatureService>> GatedSource::copyServices() {
  std::unique_lock guard(lock_);
  const int number = ++listings_;
  // One condition variable serves both listed() and the listings held at the gate, so a single
  // notify_one could wake the wrong waiter.
  changed_.notify_all();
  changed_.wait(guard, [&] { return open_; });
  return std::vector<sensors::TemperatureService>{{"tdie chip", 40.0 + number}};
}

bool GatedSource::listed(int count) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, 10s, [&] { return listings_ >= count; });
}

int GatedSource::listings() {
  const std::lock_guard guard(lock_);
  return listings_;
}

void GatedSource::open() {
  const std::lock_guard guard(lock_);
  open_ = true;
  changed_.notify_all();
}

std::unique_ptr<sensors::SensorReader> readerOver(
    std::unique_ptr<sensors::TemperatureSampleSource> source) {
  return std::make_unique<sensors::SensorReader>(
      std::make_unique<sensors::HIDTemperatureReader>(std::move(source)), nullptr);
}

std::unique_ptr<sensors::SensorReader> readerWith(
    std::optional<std::vector<sensors::TemperatureService>> services,
    std::chrono::milliseconds delay) {
  std::unique_ptr<sensors::HIDTemperatureReader> hid;
  // Absent services and an empty list differ: absent leaves the HID reader null, while an empty
  // list still makes a reader, over a source that lists nothing.
  if (services) {
    hid = std::make_unique<sensors::HIDTemperatureReader>(
        std::make_unique<ScriptedSource>(std::move(*services), delay));
  }
  return std::make_unique<sensors::SensorReader>(std::move(hid), nullptr);
}

std::unique_ptr<sensors::SensorReader> chipReader(std::chrono::milliseconds delay) {
  return readerWith(std::vector<sensors::TemperatureService>{{"TDIE test die", 47.25}}, delay);
}

TempDir::TempDir() {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Short names: socket paths must stay under 108 bytes.
    auto candidate = std::filesystem::temp_directory_path() /
                     ("va-" + std::to_string(getpid()) + "-" + std::to_string(entropy() % 100000));
    std::error_code error;
    // An existing folder makes create_directory return false, so a name already taken leads to
    // another attempt instead of a shared folder.
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  // After 100 failed attempts the test is marked as failed but goes on, with path() empty.
  ADD_FAILURE() << "cannot create a temporary folder";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

AgentRig::AgentRig(std::unique_ptr<sensors::SensorReader> reader, AgentSettings settings) {
  // The hook has to be in place before the settings are moved into the agent. It captures the rig
  // and may run on one of the rig's threads, hence the mutex, and hence the destructor ends those
  // threads before the members go.
  settings.exitProcess = [this](int status) {
    const std::lock_guard guard(exitMutex_);
    exits_.push_back(status);
    exitSignal_.notify_all();
  };
  // Without a policy from the test, every peer is admitted, and the verdict is given before
  // admit() returns. A test of refusals passes its own admission.
  if (!settings.admission) {
    struct AdmitAll final : PeerAdmission {
      void admit(int, const ListenerPolicy&, Decided decided) override {
        decided(AdmissionVerdict::admit());
      }
    };
    settings.admission = std::make_shared<AdmitAll>();
  }
  // Loop 0 appears twice: as the io executor and as one of the executors for connections.
  AgentExecutors executors{.io = loops_.executor(0),
                           .connections = loops_.executors(),
                           .reader = readerThread_.get_executor(),
                           .blocking = blockingThreads_.get_executor()};
  agent_ = std::make_shared<SensorsAgent>(executors, std::move(reader), std::move(settings));
  // The loops start last, so no handler runs on them before agent_ is set.
  loops_.start(
      [](const std::exception& error) { ADD_FAILURE() << "a handler threw: " << error.what(); });
}

// The order matters. The loops stop first, then joining the pools waits for reads and look-ups
// still under way, which use the agent and may call the exit hook. The exit mutex and signal are
// declared after the loops and pools and so are destroyed before them; no thread may be left by
// then.
AgentRig::~AgentRig() {
  loops_.stop();
  loops_.join();
  readerThread_.join();
  blockingThreads_.join();
  // The loops' handlers and the agent hold connections of every loop: all go while
  // every loop still exists.
  loops_.shutDown();
  agent_.reset();
}

// Names, opened sockets and endpoints are matched by index, so the names must be passed in the
// order of `endpoints`.
bool AgentRig::listen() {
  std::vector<std::string_view> names;
  names.reserve(endpoints.size());
  for (const auto& endpoint : endpoints) {
    names.push_back(endpoint.serviceName);
  }
  auto opened = linux_backend::openServiceSockets(names, {}, runtime_.path());
  if (opened.error) {
    ADD_FAILURE() << *opened.error;
    return false;
  }
  // Listeners are added from the test thread before any of them accepts, as at start-up.
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    agent_->addListener(endpoints[i].serviceName, endpoints[i].allowedIdentifiers,
                        endpoints[i].readsActivationLock, opened.sockets[i].fd);
  }
  // Resuming runs on loop 0, not on the test thread. The handler holds its own reference to the
  // agent, so the agent outlives a handler still in the queue.
  asio::post(loops_.executor(0), [agent = agent_] { agent->resumeListeners(); });
  return true;
}

std::filesystem::path AgentRig::socketPath(std::string_view serviceName) const {
  return runtime_.path() / std::string(serviceName);
}

std::filesystem::path AgentRig::appSocket() const {
  return socketPath(appServiceName);
}
std::filesystem::path AgentRig::widgetsSocket() const {
  return socketPath(widgetsServiceName);
}

std::vector<int> AgentRig::exits() const {
  const std::lock_guard guard(exitMutex_);
  return exits_;
}

// An exit recorded before the call satisfies the wait at once, and nothing is cleared, so a second
// call returns true as well.
bool AgentRig::waitForExit(std::chrono::milliseconds timeout) {
  std::unique_lock guard(exitMutex_);
  return exitSignal_.wait_for(guard, timeout, [this] { return !exits_.empty(); });
}

RawPeer::RawPeer(const std::filesystem::path& socketPath, Greeting greeting)
    : greetingPending_(greeting == Greeting::answer) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socketPath.native();
  // The path needs room for its terminating NUL: with a 108-byte sun_path, 107 bytes fit and 108
  // are refused. The peer then stays unconnected.
  if (text.size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "socket path too long: " << text;
    return;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawPeer::~RawPeer() {
  close();
}

// The flag is cleared before anything is read, so the handshake is tried once, even if no greeting
// arrives within 10 s. It uses nextMessage and sendBytes, the two steps that do not start a
// handshake themselves.
void RawPeer::answerGreeting() {
  if (!std::exchange(greetingPending_, false)) {
    return;
  }
  auto first = nextMessage(10s);
  if (!first) {
    return;
  }
  if (auto nonce = greetingNonce(*first)) {
    nonce_ = std::move(*nonce);
    std::string hello = helloCall(nonce_);
    hello += '\0';
    sendBytes(hello);
  } else {
    // The message goes back with its terminator, ahead of whatever arrived with it, so reply()
    // sees the messages in the order they were sent.
    pending_.insert(0, *first + '\0');
  }
}

void RawPeer::send(std::string_view bytes) {
  answerGreeting();
  sendBytes(bytes);
}

// A stream socket may take part of the data, so the rest is sent again until none is left.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
// program. An error ends the sending silently; tests notice it by the missing reply.
void RawPeer::sendBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RawPeer::call(std::string_view json) {
  std::string framed(json);
  framed += '\0';
  send(framed);
}

std::optional<std::string> RawPeer::reply(std::chrono::milliseconds timeout) {
  answerGreeting();
  return nextMessage(timeout);
}

// Buffered messages come first, even when the socket is closed or the timeout is zero. If one recv
// brings "a\0b\0", this call returns "a" and the next returns "b" without touching the socket. A
// message cut short by the timeout stays in pending_ for a later call.
std::optional<std::string> RawPeer::nextMessage(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = pending_.find('\0'); end != std::string::npos) {
      std::string message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return message;
    }
    // The time left is worked out anew in each round, so a message arriving in pieces cannot
    // stretch the wait beyond the one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (fd_ < 0 || left.count() <= 0) {
      return std::nullopt;
    }
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      return std::nullopt;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::optional<std::vector<std::string>> RawPeer::repliesUntilClosed(
    std::chrono::milliseconds timeout) {
  // The handshake has its own limit of 10 s, and `timeout` starts to count after it.
  answerGreeting();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string received;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (fd_ < 0 || left.count() <= 0) {
      return std::nullopt;
    }
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // A Unix socket reports ECONNRESET when the other end closed with unread data of ours, so it
    // counts as closing like an end of input.
    if (n < 0 && errno != ECONNRESET) {
      return std::nullopt;
    }
    if (n <= 0) {
      break;
    }
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // Bytes left over from the handshake or an earlier reply() were received first, so they go in
  // front.
  received.insert(0, pending_);
  pending_.clear();
  std::vector<std::string> messages;
  std::size_t start = 0;
  for (auto end = received.find('\0'); end != std::string::npos; end = received.find('\0', start)) {
    messages.push_back(received.substr(start, end - start));
    start = end + 1;
  }
  // A tail without its NUL is kept and marked: "a\0b" gives "a" and "b<unterminated>", so a
  // comparison with whole messages fails visibly. A close without any data gives an empty list,
  // not an absent one.
  if (start < received.size()) {
    messages.push_back(received.substr(start) + "<unterminated>");
  }
  return messages;
}

// Closes one direction: the agent sees the end of input, while its replies can still be read.
void RawPeer::shutdownWrite() {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_WR);
  }
}

void RawPeer::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// A folder that cannot be opened counts as 0, and the subtraction for this process is skipped at 0
// because the unsigned count would wrap around.
std::size_t openDescriptorCount(pid_t pid) {
  const auto folder = pid == 0 ? std::filesystem::path("/proc/self/fd")
                               : std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  // The iterator's own descriptor on this process's folder is not one of ours.
  return pid == 0 && count > 0 ? count - 1 : count;
}

// The kernel's table also lists sockets of other processes, so the inodes found under `folder` are
// matched against this process's own descriptors. Two descriptors of one socket count twice.
std::size_t socketsBoundUnder(const std::filesystem::path& folder) {
  // "Num RefCount Protocol Flags Type St Inode Path": an accepted socket carries the
  // path of the socket it was accepted from.
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  // The slash at the end keeps a folder "va-1-2" from matching paths in "va-1-23".
  const std::string prefix = folder.string() + "/";
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    // A socket without a path, such as a client that did not bind, has no eighth field, so the
    // extraction fails and the line is skipped.
    if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path &&
        path.rfind(prefix, 0) == 0) {
      inodes.insert(inode);
    }
  }
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
    // The link reads like "socket:[12345]": 8 characters before the inode and one after it, so 14
    // - 9 = 5 characters are taken.
    if (!linkError && target.rfind("socket:[", 0) == 0 &&
        inodes.contains(target.substr(8, target.size() - 9))) {
      ++count;
    }
  }
  return count;
}

// The condition runs on the calling thread and is checked at least once, even with a zero timeout.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string helloCall(std::string_view nonce) {
  return R"({"method":"com.dostrevel.vantorel.sensors.Hello","oneway":true,"parameters":{"nonce":")" +
         std::string(nonce) + R"("}})";
}

// Matches the exact bytes without parsing, so a greeting with other spacing or further fields is
// not recognised. The length must be 24 + 32 + 3 = 59, which also rules out a short message whose
// prefix and suffix overlap.
std::optional<std::string> greetingNonce(std::string_view message) {
  constexpr std::string_view prefix = R"({"parameters":{"nonce":")";
  constexpr std::string_view suffix = R"("}})";
  if (!message.starts_with(prefix) || !message.ends_with(suffix) ||
      message.size() != prefix.size() + 32 + suffix.size()) {
    return std::nullopt;
  }
  return std::string(message.substr(prefix.size(), 32));
}

std::string sensorsCall(std::string_view method) {
  return R"({"method":"com.dostrevel.vantorel.sensors.)" + std::string(method) + R"("})";
}

std::optional<std::string> buildClosedToOthers() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return "this test's own executable cannot be found (/proc/self/exe)";
  }
  // Running a program requires search permission on every folder above it, so the walk goes from
  // the executable's folder up to the root. A folder that cannot be examined counts as closed.
  for (auto folder = self.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
      return "the build lies below " + folder.string() +
             ", which other users may not enter: an unprivileged user could not run its programs";
    }
    // The parent of the root is the root itself, so without this the loop would not end.
    if (folder == folder.root_path()) {
      break;
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::agent::testing
