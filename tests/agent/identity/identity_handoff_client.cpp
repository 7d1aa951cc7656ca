// A client that does what a stranger would do with a connection a signed program
// opened: hands it on to another program. Copied and signed (or left unsigned) by the
// tests of the agent's gate.
//
//   identity_handoff_client connect SOCKET exec|fork PROGRAM
//       connects, calls Version and prints the reply, then hands the connection to
//       PROGRAM ("PROGRAM use FD"): by exec-ing it in its own place, or in a child it
//       forks while it keeps running itself. Exits with PROGRAM's status.
//   identity_handoff_client use FD
//       calls Version on the connection FD and prints the reply.
//   identity_handoff_client hold SOCKET COUNT SECONDS
//       opens COUNT connections at once, calls Version on each, then reads the replies
//       one connection after the other for up to SECONDS in all, holding every
//       connection open until then, and closes them one by one. Prints
//       "answered A refused R lost L".
//
// Exit status: 0 with a reply; 3 when the connection was closed without one; 4 when
// no reply came in time; 2 on a usage or connection error.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* versionCall = "{\"method\":\"com.dostrevel.vantorel.sensors.Version\"}";

int connectTo(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    return -1;
  }
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return -1;
  }
  return fd;
}

bool call(int fd) {
  const std::string request(versionCall);
  return ::send(fd, request.c_str(), request.size() + 1, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(request.size() + 1);
}

// 0 with the reply in `reply`, 3 closed, 4 no reply within `timeoutMs`.
int reply(int fd, std::string& reply, int timeoutMs) {
  std::string received;
  char buffer[4096];
  for (;;) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return 4;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return 3;
    }
    received.append(buffer, static_cast<std::size_t>(n));
    if (const auto end = received.find('\0'); end != std::string::npos) {
      reply = received.substr(0, end);
      return 0;
    }
  }
}

int callAndPrint(int fd) {
  if (!call(fd)) {
    return 3;
  }
  std::string text;
  const int status = reply(fd, text, 5000);
  if (status == 0) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  return status;
}

int handOff(const char* socketPath, const std::string& mode, const char* program) {
  const int fd = connectTo(socketPath);
  if (fd < 0) {
    std::perror("connect");
    return 2;
  }
  if (const int status = callAndPrint(fd); status != 0) {
    return status;
  }
  const std::string fdText = std::to_string(fd);
  if (mode == "exec") {
    ::execl(program, program, "use", fdText.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program, program, "use", fdText.c_str(), static_cast<char*>(nullptr));
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

int hold(const char* socketPath, int count, double seconds) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> connections;
  for (int i = 0; i < count; ++i) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
      std::perror("connect");
      return 2;
    }
    call(fd);
    connections.push_back(fd);
  }
  int answered = 0;
  int refused = 0;
  int lost = 0;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (const int fd : connections) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const double left = seconds - static_cast<double>(now.tv_sec - start.tv_sec) -
                        static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
    std::string text;
    const int status = left > 0 ? reply(fd, text, static_cast<int>(left * 1000) + 1) : 4;
    if (status == 0 && text.find("\"version\"") != std::string::npos) {
      ++answered;
    } else if (status == 0) {
      ++refused;
    } else {
      ++lost;
    }
  }
  // One at a time, as clients come and go: each close frees one descriptor of the
  // agent's, and lets one waiting connection in.
  for (const int fd : connections) {
    ::close(fd);
    ::usleep(2000);
  }
  std::printf("answered %d refused %d lost %d\n", answered, refused, lost);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "connect" && argc == 5) {
    return handOff(argv[2], argv[3], argv[4]);
  }
  if (command == "use" && argc == 3) {
    return callAndPrint(std::atoi(argv[2]));
  }
  if (command == "hold" && argc == 5) {
    return hold(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  }
  std::fputs(
      "usage: identity_handoff_client connect SOCKET exec|fork PROGRAM | use FD | "
      "hold SOCKET COUNT SECONDS\n",
      stderr);
  return 2;
}
