// A stand-in for a client program of the product family: connects to a Unix socket,
// waits for the agent's greeting and answers it, sends one varlink call and prints the
// reply (or whatever came in place of the greeting, such as a refusal). Copied and signed under
// different identities by the tests.
//
// Usage: identity_test_client SOCKET [METHOD]
// Exit status: 0 with the reply on stdout; 3 when the connection was closed without
// a reply; 2 when it could not connect.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: identity_test_client SOCKET [METHOD]\n", stderr);
    return 2;
  }
  const std::string method = argc > 2 ? argv[2] : "com.dostrevel.vantorel.sensors.Version";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::fputs("socket path too long\n", stderr);
    return 2;
  }
  std::strcpy(address.sun_path, argv[1]);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    return 2;
  }
  std::string received;
  // The next message, without its terminator; absent when the connection closed.
  const auto next = [&]() -> std::optional<std::string> {
    char buffer[4096];
    for (;;) {
      if (const auto end = received.find('\0'); end != std::string::npos) {
        std::string message = received.substr(0, end);
        received.erase(0, end + 1);
        return message;
      }
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return std::nullopt;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
  };
  const auto first = next();
  if (!first) {
    return 3;
  }
  const std::string greeting = "{\"parameters\":{\"nonce\":\"";
  if (first->rfind(greeting, 0) != 0 || first->size() != greeting.size() + 32 + 3) {
    std::printf("%s\n", first->c_str());
    return 0;
  }
  // The terminating NUL is part of a varlink message.
  std::string request =
      "{\"method\":\"com.dostrevel.vantorel.sensors.Hello\",\"oneway\":true,"
      "\"parameters\":{\"nonce\":\"" +
      first->substr(greeting.size(), 32) + "\"}}";
  request += '\0';
  request += "{\"method\":\"" + method + "\"}";
  if (::send(fd, request.c_str(), request.size() + 1, MSG_NOSIGNAL) < 0 && errno != EPIPE &&
      errno != ECONNRESET) {
    std::perror("send");
    return 2;
  }
  const auto reply = next();
  if (!reply) {
    return 3;
  }
  std::printf("%s\n", reply->c_str());
  return 0;
}
