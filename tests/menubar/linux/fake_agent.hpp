#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::menubar::testing {

inline int boundSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// What a FakeAgent does with a connection once it has given its replies.
enum class AfterLastReply {
  close,         // as an agent that has ended itself
  holdSilently,  // takes every further call and answers none, until the client closes
};

// A stand-in agent: greets each connection and takes its Hello, then answers every
// request with `reply`, `replyDelay` after it came, and, when `repliesPerConnection` is
// reached, does what `after` says. A refusal as `reply` is sent in place of the greeting,
// as the agent does. One connection at a time.
class FakeAgent {
 public:
  FakeAgent(const std::filesystem::path& path, std::string reply, int repliesPerConnection,
            std::chrono::milliseconds replyDelay = {}, AfterLastReply after = AfterLastReply::close)
      : fd_(boundSocket(path)),
        reply_(std::move(reply)),
        perConnection_(repliesPerConnection),
        replyDelay_(replyDelay),
        after_(after) {
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeAgent() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  int connections() const { return connections_; }
  // Requests that came while the one before still waited for its reply.
  int requestsBeforeTheReply() const { return early_; }

  // When each request arrived and when its reply went out, in order.
  struct Exchange {
    std::chrono::steady_clock::time_point requested;
    std::chrono::steady_clock::time_point replied;
  };
  std::vector<Exchange> exchanges() const {
    const std::lock_guard lock(mutex_);
    return exchanges_;
  }

 private:
  // The next message without its terminator; empty when the client closed first.
  static std::string readMessage(int client) {
    char byte = 0;
    std::string message;
    while (::read(client, &byte, 1) == 1 && byte != '\0') {
      message += byte;
    }
    return byte == '\0' ? message : std::string();
  }

  void serve() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        return;
      }
      ++connections_;
      const bool refusal =
          reply_.find("\"com.dostrevel.vantorel.sensors.ClientRefused\"") != std::string::npos;
      const std::string greeting =
          refusal ? reply_ : R"({"parameters":{"nonce":"0123456789abcdef0123456789abcdef"}})";
      const bool greeted = ::send(client, greeting.c_str(), greeting.size() + 1, MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(greeting.size() + 1);
      if (refusal || !greeted || readMessage(client).empty()) {
        ::close(client);
        continue;
      }
      for (int answered = 0; answered < perConnection_; ++answered) {
        if (readMessage(client).empty()) {
          break;
        }
        const auto requested = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(replyDelay_);
        if (char next = 0; ::recv(client, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
          ++early_;
        }
        const std::string message = reply_ + '\0';
        if (::send(client, message.data(), message.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.size())) {
          break;
        }
        const std::lock_guard lock(mutex_);
        exchanges_.push_back({requested, std::chrono::steady_clock::now()});
      }
      if (after_ == AfterLastReply::holdSilently) {
        while (!readMessage(client).empty()) {
        }
      }
      ::close(client);
    }
  }

  int fd_;
  std::string reply_;
  int perConnection_;
  std::chrono::milliseconds replyDelay_;
  AfterLastReply after_;
  std::atomic<int> connections_{0};
  std::atomic<int> early_{0};
  mutable std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  std::thread thread_;
};

// A ReadSensors reply with the chip at 52 °C and one fan.
inline constexpr const char* snapshotReply =
    R"({"parameters":{"snapshot":"{\"chipCelsius\":52.0,\"date\":\"2026-01-02T03:04:05Z\",)"
    R"(\"fanRPM\":[2379],\"version\":2}"}})";

}  // namespace vantorel::menubar::testing
