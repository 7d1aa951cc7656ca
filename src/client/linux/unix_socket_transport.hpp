#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/message_transport.hpp"
#include "client/result.hpp"

namespace vantorel::client::linux_backend {

// The largest reply accepted from the agent, its terminator not counted. A snapshot is
// a few hundred bytes.
inline constexpr std::size_t maxReplyBytes = std::size_t{1024} * 1024;

// $XDG_RUNTIME_DIR/<serviceName>; an error when the variable is unset, empty or not an
// absolute path.
Result<std::filesystem::path> serviceSocketPath(std::string_view serviceName);

// A blocking Unix stream connection to the agent. Every send and every wait for a reply
// gives up after the timeout.
class UnixSocketTransport final : public MessageTransport {
 public:
  static Result<UnixSocketTransport> connect(const std::filesystem::path& socketPath,
                                             std::chrono::milliseconds timeout);

  UnixSocketTransport(UnixSocketTransport&& other) noexcept;
  UnixSocketTransport& operator=(UnixSocketTransport&& other) noexcept;
  UnixSocketTransport(const UnixSocketTransport&) = delete;
  UnixSocketTransport& operator=(const UnixSocketTransport&) = delete;
  ~UnixSocketTransport() override;

  Result<std::string> exchange(std::string_view message) override;
  Result<std::string> receive() override;
  Result<bool> post(std::string_view message) override;

  // For a caller that waits for the agent's reply in its own event loop: the socket to
  // watch for input (-1 once the connection is closed), and the next message taken
  // without waiting, absent while the whole of it has not come yet. A closed or broken
  // connection is a failure, as for receive().
  int nativeHandle() const { return fd_; }
  Result<std::optional<std::string>> receiveReady();

 private:
  UnixSocketTransport(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  // Sends `message` and its terminator; on a failure, the reason, with `closedByAgent`
  // set when the agent had closed the connection.
  std::optional<ClientError> send(std::string_view message, bool& closedByAgent);

  // The next message: waiting for it (up to the timeout) with `flags` 0, or taking only
  // what has come with MSG_DONTWAIT, where it is absent while incomplete.
  Result<std::optional<std::string>> receiveWith(int flags);

  // Once the agent has closed the connection: a whole message it wrote before that,
  // if any. Closes the connection.
  std::optional<std::string> takeLeftOver();

  int fd_ = -1;
  std::filesystem::path path_;
  // Bytes received after the last reply's terminator.
  std::string pending_;
};

}  // namespace vantorel::client::linux_backend
