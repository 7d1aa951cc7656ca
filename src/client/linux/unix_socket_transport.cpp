/*
 * Carries NUL-terminated messages to and from the agent over a Unix stream socket. Outgoing text
 * gets its terminator in send; incoming bytes gather in pending_ until receiveWith finds a NUL,
 * and whatever follows it stays there for the next call. receive and receiveReady share that loop
 * and differ only in whether it waits. An fd_ of -1 marks a closed connection, on which sending
 * and receiving fail at once. Timeouts and broken reads close it, so a new transport is needed
 * after them.
 */
#include "client/linux/unix_socket_transport.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vantorel::client::linux_backend {
namespace {

std::string describe(int error) {
  return std::strerror(error);
}

// Splits the time into whole seconds and the rest in microseconds: 1500 ms gives 1 s and 500000
// us. A zero timeout gives a zero timeval, which the socket options take as no limit.
timeval toTimeval(std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds);
  return timeval{.tv_sec = static_cast<time_t>(seconds.count()),
                 .tv_usec = static_cast<suseconds_t>(micros.count())};
}

}  // namespace

Result<std::filesystem::path> serviceSocketPath(std::string_view serviceName) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    return ClientError{"XDG_RUNTIME_DIR is not set; the agent's sockets live there",
                       FailureKind::agentNotRunning};
  }
  std::filesystem::path directory(runtime);
  if (!directory.is_absolute()) {
    return ClientError{"XDG_RUNTIME_DIR is not an absolute path", FailureKind::agentNotRunning};
  }
  return directory / std::string(serviceName);
}

Result<UnixSocketTransport> UnixSocketTransport::connect(const std::filesystem::path& socketPath,
                                                         std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socketPath.native();
  // The path and its terminating NUL must both fit, so a path as long as sun_path is already
  // refused: of Linux's 108 bytes, 107 are left for the text.
  if (text.empty() || text.size() >= sizeof address.sun_path) {
    return ClientError{"the socket path " + text + " is too long for a Unix socket",
                       FailureKind::agentNotRunning};
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return ClientError{"cannot create a socket: " + describe(errno)};
  }
  // The transport owns the descriptor from here on, so each failure return below closes it through
  // the destructor.
  UnixSocketTransport transport(fd, socketPath);
  // Set before connecting because the send limit also bounds a connect that has to wait. The limit
  // holds for each system call by itself, so a message that comes in several pieces can take
  // longer in total.
  const timeval limit = toTimeval(timeout);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    return ClientError{"cannot set the socket's time limit: " + describe(errno)};
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, since building the message text may change errno.
    const int error = errno;
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) {
      return ClientError{"the agent is not running (nothing listens on " + text + ")",
                         FailureKind::agentNotRunning};
    }
    // On a Unix socket, EAGAIN is what connect reports when the listener's queue stayed full until
    // the send limit ran out.
    return ClientError{"cannot connect to " + text + ": " + describe(error),
                       error == ETIMEDOUT || error == EAGAIN ? FailureKind::timedOut
                                                             : FailureKind::connectionLost};
  }
  return transport;
}

// The source is left with -1, so its destructor does not close the descriptor that has moved here.
UnixSocketTransport::UnixSocketTransport(UnixSocketTransport&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      pending_(std::move(other.pending_)) {}

UnixSocketTransport& UnixSocketTransport::operator=(UnixSocketTransport&& other) noexcept {
  // Moving an object onto itself must not close its own live descriptor.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

UnixSocketTransport::~UnixSocketTransport() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<ClientError> UnixSocketTransport::send(std::string_view message,
                                                     bool& closedByAgent) {
  closedByAgent = false;
  if (fd_ < 0) {
    return ClientError{"the connection to the agent is closed"};
  }
  // The text and its terminator go out from one buffer. `message` must hold no NUL of its own, as
  // that would end the message early.
  std::string framed(message);
  framed += '\0';
  std::size_t sent = 0;
  while (sent < framed.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; otherwise SIGPIPE would by default
    // end the process. The kernel may take only part of the bytes, so the loop goes on from
    // `sent`.
    const ssize_t n = ::send(fd_, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      // The descriptor stays open here, unlike for the other errors, so that exchange can still
      // read what the agent wrote before closing.
      if (error == EPIPE || error == ECONNRESET) {
        closedByAgent = true;
        return ClientError{"the agent closed the connection without replying"};
      }
      // A reply could still arrive for a call given up on; it must not be taken for
      // the next call's.
      ::close(std::exchange(fd_, -1));
      if (error == EAGAIN || error == EWOULDBLOCK) {
        return ClientError{"the agent did not take the call in time", FailureKind::timedOut};
      }
      return ClientError{"cannot send to the agent: " + describe(error)};
    }
    sent += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

Result<std::string> UnixSocketTransport::exchange(std::string_view message) {
  bool closedByAgent = false;
  if (auto failed = send(message, closedByAgent)) {
    // The agent may have closed the connection after saying why: that message is the
    // reply.
    if (closedByAgent) {
      if (auto said = takeLeftOver()) {
        return std::move(*said);
      }
    }
    return std::move(*failed);
  }
  return receive();
}

Result<bool> UnixSocketTransport::post(std::string_view message) {
  bool closedByAgent = false;
  if (auto failed = send(message, closedByAgent)) {
    return std::move(*failed);
  }
  return true;
}

Result<std::string> UnixSocketTransport::receive() {
  auto message = receiveWith(0);
  if (!message) {
    return message.failure();
  }
  // A blocking receive ends with a whole message or a failure, never with nothing.
  return std::move(*std::move(message).value());
}

Result<std::optional<std::string>> UnixSocketTransport::receiveReady() {
  return receiveWith(MSG_DONTWAIT);
}

Result<std::optional<std::string>> UnixSocketTransport::receiveWith(int flags) {
  if (fd_ < 0) {
    return ClientError{"the connection to the agent is closed"};
  }
  std::array<char, 4096> buffer{};
  // How much of pending_ is known to hold no NUL. After 5000 bytes without one, the next search
  // starts at 5000 instead of at the front.
  std::size_t scanned = 0;
  for (;;) {
    if (const auto end = pending_.find('\0', scanned); end != std::string::npos) {
      // With "A", NUL, "B" in the buffer, this returns "A" and leaves "B" as the start of the next
      // message.
      std::string reply = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return std::optional(std::move(reply));
    }
    scanned = pending_.size();
    // Checked after the search, so it concerns only a message whose end has not come yet, and
    // keeps a peer that sends no terminator from growing the buffer without end.
    if (pending_.size() > maxReplyBytes) {
      ::close(std::exchange(fd_, -1));
      return ClientError{"the agent's reply is too long", FailureKind::badReply};
    }
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), flags);
    // A reset is how the agent turns away a client it does not admit: before reading
    // its call.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      ::close(std::exchange(fd_, -1));
      return ClientError{"the agent closed the connection without replying"};
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      // Not a failure: the connection stays open and the part received so far waits in pending_
      // for the next call.
      if ((flags & MSG_DONTWAIT) != 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        return std::optional<std::string>();  // the rest is still on its way
      }
      ::close(std::exchange(fd_, -1));
      // A waiting recv reports its expired time limit with these same codes. The connection is
      // given up, since a late reply would otherwise answer the next call.
      if (error == EAGAIN || error == EWOULDBLOCK) {
        return ClientError{"the agent did not reply in time", FailureKind::timedOut};
      }
      return ClientError{"cannot read from the agent: " + describe(error)};
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::optional<std::string> UnixSocketTransport::takeLeftOver() {
  std::array<char, 4096> buffer{};
  std::optional<std::string> message;
  // The first pass looks at bytes that were already buffered before it reads more.
  while (!message && pending_.size() <= maxReplyBytes) {
    if (const auto end = pending_.find('\0'); end != std::string::npos) {
      message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      break;
    }
    // The agent has closed its end, so whatever it wrote is already here and waiting would bring
    // nothing more.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // End of stream, a reset or an empty queue all mean that no whole message can follow; a
    // partial one is dropped.
    if (n <= 0) {
      break;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(std::exchange(fd_, -1));
  return message;
}

}  // namespace vantorel::client::linux_backend
