// A client that does what a stranger would do with a connection a signed program
// opened, or with a connection it opened itself before it runs a signed program.
// Copied and signed (or left unsigned) by the tests of the agent's gate. Every
// connection is opened with the agent's handshake (greeting, then Hello), except
// where a mode says otherwise.
//
//   identity_handoff_client call SOCKET
//       connects, calls Version and prints the reply (or the refusal).
//   identity_handoff_client connect SOCKET exec|fork PROGRAM [ARGUMENT...]
//       connects, calls Version and prints the reply, then hands the connection to
//       PROGRAM ("PROGRAM use FD", or PROGRAM with the ARGUMENTs given, "FD" among them
//       standing for the connection): by exec-ing it in its own place, or in a child it
//       forks while it keeps running itself. Exits with PROGRAM's status.
//   identity_handoff_client use FD
//       calls Version on the connection FD and prints the reply.
//   identity_handoff_client hold SOCKET COUNT SECONDS
//       opens COUNT connections at once, calls Version on each once greeted, then
//       reads the replies one connection after the other for up to SECONDS in all,
//       holding every connection open until then, and closes them one by one. Prints
//       "answered A refused R lost L".
//   identity_handoff_client queue SOCKET PROGRAM early|child|child-exec
//       the exec after connect: connects and forks a reader, then execs PROGRAM
//       ("PROGRAM linger FD"), a signed program that only holds the connection. With
//       early it writes Hello with a guessed nonce and Version before the exec; with
//       child the reader waits for the greeting and writes Hello with its nonce and
//       Version itself; with child-exec it then also execs PROGRAM and leaves the
//       reading to a child of its own. The reader prints "served" when a Version reply
//       comes, "not served" otherwise.
//   identity_handoff_client linger FD
//       holds the connection FD, unread, until the agent closes it (10 s at most).
//   identity_handoff_client nsforge FD PROGRAM
//       on a connection a signed program opened and handed over: makes a user and a
//       pid namespace of its own, starts PROGRAM ("PROGRAM linger FD") in it as pid 2
//       and, as pid 1, writes Version with credentials that name pid 2, then prints
//       "served" or "not served". Exit status 5 when the namespaces cannot be made.
//   identity_handoff_client nsconnect SOCKET PROGRAM
//       makes a user and a pid namespace of its own and runs "PROGRAM call SOCKET" in
//       it. Exit status 5 when the namespaces cannot be made.
//
// Exit status: 0 with a reply; 3 when the connection was closed without one; 4 when
// no reply came in time; 2 on a usage or connection error.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* versionCall = "{\"method\":\"com.dostrevel.vantorel.sensors.Version\"}";
constexpr const char* versionReply = "{\"parameters\":{\"version\":1}}";
constexpr const char* greetingStart = "{\"parameters\":{\"nonce\":\"";

std::string helloCall(const std::string& nonce) {
  return "{\"method\":\"com.dostrevel.vantorel.sensors.Hello\",\"oneway\":true,"
         "\"parameters\":{\"nonce\":\"" +
         nonce + "\"}}";
}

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

bool sendMessage(int fd, const std::string& message) {
  return ::send(fd, message.c_str(), message.size() + 1, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message.size() + 1);
}

bool call(int fd) {
  return sendMessage(fd, versionCall);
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

// The nonce of the message `text` when it is the agent's greeting; empty otherwise.
std::string nonceOf(const std::string& text) {
  const std::string start(greetingStart);
  if (text.rfind(start, 0) != 0 || text.size() != start.size() + 32 + 3) {
    return {};
  }
  return text.substr(start.size(), 32);
}

// Waits for the greeting and answers it: 0 then; otherwise the status of reply(), or
// 3 with `text` holding what came in its place.
int answerGreeting(int fd, std::string& text, int timeoutMs) {
  if (const int status = reply(fd, text, timeoutMs); status != 0) {
    return status;
  }
  const std::string nonce = nonceOf(text);
  if (nonce.empty()) {
    return 3;
  }
  return sendMessage(fd, helloCall(nonce)) ? 0 : 3;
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

int handOff(const char* socketPath, const std::string& mode, char** program) {
  const int fd = connectTo(socketPath);
  if (fd < 0) {
    std::perror("connect");
    return 2;
  }
  std::string said;
  if (const int status = answerGreeting(fd, said, 5000); status != 0) {
    std::printf("%s\n", said.c_str());
    return status;
  }
  if (const int status = callAndPrint(fd); status != 0) {
    return status;
  }
  std::string fdText = std::to_string(fd);
  std::string use = "use";
  std::vector<char*> argv{program[0]};
  if (program[1] == nullptr) {
    argv.push_back(use.data());
    argv.push_back(fdText.data());
  }
  for (char** argument = program + 1; *argument != nullptr; ++argument) {
    argv.push_back(std::string(*argument) == "FD" ? fdText.data() : *argument);
  }
  argv.push_back(nullptr);
  if (mode == "exec") {
    ::execv(argv[0], argv.data());
    std::perror("exec");
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], argv.data());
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
    const int wait = static_cast<int>(left * 1000) + 1;
    int status = left > 0 ? answerGreeting(fd, text, wait) : 4;
    if (status == 0) {
      status = call(fd) ? reply(fd, text, wait) : 3;
    } else if (status == 3 && !text.empty()) {
      status = 0;  // the refusal
    }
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

// Reads what comes on `fd` until it closes or 10 s pass without a message, answering the greeting
// with Version first when `callOnGreeting`; prints whether a Version reply came.
int readReplies(int fd, bool callOnGreeting) {
  bool served = false;
  std::string text;
  while (reply(fd, text, 10000) == 0) {
    if (callOnGreeting && !nonceOf(text).empty()) {
      sendMessage(fd, helloCall(nonceOf(text)) + std::string(1, '\0') + versionCall);
    }
    served = served || text == versionReply;
  }
  std::printf("%s\n", served ? "served" : "not served");
  std::fflush(stdout);
  return served ? 0 : 3;
}

void linger(const char* program, int fd) {
  const std::string fdText = std::to_string(fd);
  ::execl(program, program, "linger", fdText.c_str(), static_cast<char*>(nullptr));
  std::perror("exec");
  ::_exit(2);
}

int queue(const char* socketPath, const char* program, const std::string& mode) {
  const int fd = connectTo(socketPath);
  if (fd < 0) {
    std::perror("connect");
    return 2;
  }
  if (mode == "early") {
    sendMessage(fd, helloCall(std::string(32, '0')));
    call(fd);
  }
  if (::fork() == 0) {
    if (mode != "child-exec") {
      ::_exit(readReplies(fd, mode == "child"));
    }
    std::string text;
    if (reply(fd, text, 10000) == 0 && !nonceOf(text).empty()) {
      sendMessage(fd, helloCall(nonceOf(text)) + std::string(1, '\0') + versionCall);
    }
    if (::fork() == 0) {
      ::_exit(readReplies(fd, false));
    }
    linger(program, fd);
  }
  linger(program, fd);
  return 2;
}

int lingerOn(int fd) {
  // No events asked for: only the agent's hang-up wakes it.
  pollfd entry{.fd = fd, .events = 0, .revents = 0};
  ::poll(&entry, 1, 10000);
  return 0;
}

// Enters a user and a pid namespace of its own, mapping only this user to its root.
bool enterNamespaces() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
    return false;
  }
  const auto write = [](const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool done =
        file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0) {
      ::close(file);
    }
    return done;
  };
  return write("/proc/self/setgroups", "deny") &&
         write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Sends Version on `fd` with credentials that name `pid`.
bool sendAs(int fd, pid_t pid) {
  const std::string request(versionCall);
  iovec data{.iov_base = const_cast<char*>(request.c_str()), .iov_len = request.size() + 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_CREDENTIALS;
  header->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred credentials{.pid = pid, .uid = 0, .gid = 0};
  std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
  return ::sendmsg(fd, &message, MSG_NOSIGNAL) > 0;
}

int waitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

int nsforge(int fd, const char* program) {
  if (!enterNamespaces()) {
    std::perror("unshare");
    return 5;
  }
  const pid_t first = ::fork();  // pid 1 of the new namespace
  if (first == 0) {
    int ready[2];
    if (::pipe(ready) != 0) {
      ::_exit(2);
    }
    const pid_t second = ::fork();  // pid 2: the signed program
    if (second == 0) {
      ::close(ready[0]);
      ::fcntl(ready[1], F_SETFD, FD_CLOEXEC);
      linger(program, fd);
    }
    ::close(ready[1]);
    // The pipe closes on the exec: from then on, pid 2 runs the signed program.
    char byte = 0;
    while (::read(ready[0], &byte, 1) > 0) {
    }
    if (second != 2 || !sendAs(fd, 2)) {
      std::perror("sendmsg");
      ::_exit(2);
    }
    const int status = readReplies(fd, false);
    ::kill(second, SIGKILL);
    ::_exit(status);
  }
  return waitFor(first);
}

int nsconnect(const char* socketPath, const char* program) {
  if (!enterNamespaces()) {
    std::perror("unshare");
    return 5;
  }
  const pid_t first = ::fork();
  if (first == 0) {
    ::execl(program, program, "call", socketPath, static_cast<char*>(nullptr));
    ::_exit(2);
  }
  return waitFor(first);
}

int callOnce(const char* socketPath) {
  const int fd = connectTo(socketPath);
  if (fd < 0) {
    std::perror("connect");
    return 2;
  }
  std::string said;
  if (const int status = answerGreeting(fd, said, 10000); status != 0) {
    std::printf("%s\n", said.c_str());
    return status;
  }
  return callAndPrint(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "connect" && argc >= 5) {
    return handOff(argv[2], argv[3], argv + 4);
  }
  if (command == "call" && argc == 3) {
    return callOnce(argv[2]);
  }
  if (command == "queue" && argc == 5) {
    return queue(argv[2], argv[3], argv[4]);
  }
  if (command == "linger" && argc == 3) {
    return lingerOn(std::atoi(argv[2]));
  }
  if (command == "nsforge" && argc == 4) {
    return nsforge(std::atoi(argv[2]), argv[3]);
  }
  if (command == "nsconnect" && argc == 4) {
    return nsconnect(argv[2], argv[3]);
  }
  if (command == "use" && argc == 3) {
    return callAndPrint(std::atoi(argv[2]));
  }
  if (command == "hold" && argc == 5) {
    return hold(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  }
  std::fputs(
      "usage: identity_handoff_client call SOCKET | connect SOCKET exec|fork PROGRAM [ARG...] | "
      "use FD | "
      "hold SOCKET COUNT SECONDS | queue SOCKET PROGRAM early|child|child-exec | linger FD | "
      "nsforge FD PROGRAM | nsconnect SOCKET PROGRAM\n",
      stderr);
  return 2;
}
