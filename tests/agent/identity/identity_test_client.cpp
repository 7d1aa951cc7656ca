// A stand-in for a client program of the product family: connects to a Unix socket,
// sends one varlink call and prints the reply. Copied and signed under different
// identities by the tests.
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
  const std::string request = "{\"method\":\"" + method + "\"}";
  // The terminating NUL is part of a varlink message.
  if (::send(fd, request.c_str(), request.size() + 1, MSG_NOSIGNAL) < 0 && errno != EPIPE &&
      errno != ECONNRESET) {
    std::perror("send");
    return 2;
  }
  std::string reply;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(n));
    if (reply.find('\0') != std::string::npos) {
      reply.resize(reply.find('\0'));
      std::fputs(reply.c_str(), stdout);
      std::fputc('\n', stdout);
      return 0;
    }
  }
  return 3;
}
