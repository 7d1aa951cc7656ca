/*
 * Gets one listening Unix stream socket per service, either passed in by the service manager or
 * bound here in the runtime directory. takeActivatedSockets collects the passed descriptors;
 * openServiceSockets matches them to services by path, closes the rest and has bindListening make
 * what is still needed. The result is all or nothing: the first service that fails gives up the
 * sockets gathered for the others too. takeActivatedSockets clears the variables it reads, so a
 * second call finds nothing.
 */
#include "agent/linux/service_sockets.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "agent/listen_fds.hpp"

namespace vantorel::agent::linux_backend {
namespace {

std::string describeErrno(int error) {
  return std::strerror(error);
}

// Closes the socket on every early return; only release() hands it on, leaving -1 behind so that
// the destructor does nothing.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  const std::string& text = path.native();
  // The terminating null must fit as well: with the 108 bytes Linux gives sun_path, the longest
  // path is 107 bytes.
  if (text.empty() || text.size() >= sizeof address.sun_path) {
    return false;
  }
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// What connecting to an existing socket file tells about it.
enum class Liveness { listening, stale, unknown };

Liveness probe(const sockaddr_un& address, int& error) {
  // Non-blocking, so that a listener with a full backlog answers EAGAIN at once instead of holding
  // up the agent's start.
  const Descriptor probeFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (probeFd.get() < 0) {
    error = errno;
    return Liveness::unknown;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::connect(probeFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return Liveness::listening;
  }
  error = errno;
  switch (error) {
    case EAGAIN:  // a full backlog: someone is listening but busy
    case EINPROGRESS:
      return Liveness::listening;
    // Refused means the file is there but no socket listens behind it; ENOENT means it went away
    // after bind had found it. Either way the path may be taken.
    case ECONNREFUSED:
    case ENOENT:
      return Liveness::stale;
    default:
      return Liveness::unknown;
  }
}

struct BindResult {
  int fd = -1;
  std::string error;
};

BindResult bindListening(const std::filesystem::path& path) {
  sockaddr_un address{};
  if (!fillAddress(path, address)) {
    return {-1, "the socket path " + path.string() + " is too long for a Unix socket"};
  }
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    return {-1, "cannot create a socket: " + describeErrno(errno)};
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  auto tryBind = [&] {
    // Created 0600 from the start: no moment in which others could connect.
    const mode_t previous = ::umask(0177);
    // bind creates the file with 0777 less the umask, and 0777 without 0177 is 0600. The umask
    // belongs to the whole process, so it is put back right after, with bind's errno kept across
    // that call.
    const int result = ::bind(fd.get(), generic, sizeof address);
    const int bindError = errno;
    ::umask(previous);
    errno = bindError;
    return result;
  };
  if (tryBind() != 0) {
    if (errno != EADDRINUSE) {
      return {-1, "cannot bind " + path.string() + ": " + describeErrno(errno)};
    }
    struct stat status {};
    // lstat does not follow links, so a symbolic link at the path counts as not a socket and is
    // left alone, whatever it points to.
    if (::lstat(path.c_str(), &status) == 0 && !S_ISSOCK(status.st_mode)) {
      return {-1, path.string() + " exists and is not a socket; it was left alone"};
    }
    int probeError = 0;
    switch (probe(address, probeError)) {
      case Liveness::listening:
        return {-1, "another agent is already listening on " + path.string()};
      case Liveness::unknown:
        return {-1, "cannot tell whether " + path.string() +
                        " is in use: " + describeErrno(probeError)};
      case Liveness::stale:
        break;
    }
    // ENOENT is fine: the file is already gone, which is all the second bind needs.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return {-1, "cannot remove the stale socket " + path.string() + ": " + describeErrno(errno)};
    }
    if (tryBind() != 0) {
      return {-1, "cannot bind " + path.string() + ": " + describeErrno(errno)};
    }
  }
  // listen comes last: until then connections are refused, so none is accepted before the mode is
  // set.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return {-1, "cannot listen on " + path.string() + ": " + describeErrno(error)};
  }
  return {fd.release(), {}};
}

// Unlinks only the files bound here, as an inherited socket's file belongs to the service manager,
// but closes the descriptors of both kinds.
void release(std::vector<ServiceSocket>& sockets) {
  for (auto& socket : sockets) {
    if (!socket.inherited && !socket.path.empty()) {
      ::unlink(socket.path.c_str());
    }
    ::close(socket.fd);
  }
  sockets.clear();
}

// A listening Unix stream socket, as the agent's units pass them.
bool isListeningUnixStream(int fd) {
  int value = 0;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &size) != 0 || value != AF_UNIX) {
    return false;
  }
  size = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &size) != 0 || value != SOCK_STREAM) {
    return false;
  }
  // SO_ACCEPTCONN is nonzero only once listen was called, which tells a listener from a connected
  // or merely bound socket.
  size = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &size) == 0 && value != 0;
}

}  // namespace

std::vector<int> takeActivatedSockets() {
  const auto variable = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
  };
  // The views point into the environment itself, so they have to be used before the variables are
  // unset below.
  const auto count = listenFdCount(variable("LISTEN_PID"), variable("LISTEN_FDS"), ::getpid());
  // Whatever they said, the variables are for this process only: programs it starts must
  // not take them as theirs.
  for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) {
    ::unsetenv(name);
  }
  std::vector<int> fds;
  if (!count) {
    return fds;
  }
  fds.reserve(static_cast<std::size_t>(*count));
  // The passed descriptors are consecutive from 3: a count of 2 means descriptors 3 and 4.
  for (int fd = firstListenFd; fd < firstListenFd + *count; ++fd) {
    // The manager passes them inheritable; the profiler and other children must not keep
    // the agent's listening sockets open.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) {
      continue;  // not open after all: nothing to take
    }
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    fds.push_back(fd);
  }
  return fds;
}

std::optional<std::filesystem::path> boundPath(int fd) {
  sockaddr_un address{};
  socklen_t size = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      address.sun_family != AF_UNIX) {
    return std::nullopt;
  }
  // An unnamed socket's address ends before sun_path, and an abstract name starts with a null
  // byte; neither has a file.
  if (size <= offsetof(sockaddr_un, sun_path) || address.sun_path[0] == '\0') {
    return std::nullopt;
  }
  // The reported size may count the terminating null, so strnlen cuts there: "/run/a" is reported
  // with 7 path bytes and gives 6 characters.
  const auto pathBytes = static_cast<std::size_t>(size) - offsetof(sockaddr_un, sun_path);
  return std::filesystem::path(
      std::string(address.sun_path, ::strnlen(address.sun_path, pathBytes)));
}

OpenedSockets openServiceSockets(std::span<const std::string_view> serviceNames,
                                 const std::vector<int>& inherited,
                                 const std::optional<std::filesystem::path>& runtimeDir) {
  OpenedSockets opened;
  // One slot per service, at the index of its name, which makes the result follow the names: for
  // services a and b, with b on descriptor 3 and a on 4, the sockets come out as 4, 3.
  std::vector<std::optional<ServiceSocket>> found(serviceNames.size());

  for (const int fd : inherited) {
    const auto path = boundPath(fd);
    bool taken = false;
    if (path && isListeningUnixStream(fd)) {
      for (std::size_t i = 0; i < serviceNames.size(); ++i) {
        // A slot is filled once; a second inherited socket with the same file name finds it taken
        // and is closed below.
        if (!found[i] && path->filename() == serviceNames[i]) {
          found[i] = ServiceSocket{std::string(serviceNames[i]), fd, *path, true};
          taken = true;
          break;
        }
      }
    }
    if (!taken) {
      ::close(fd);
    }
  }

  for (std::size_t i = 0; i < serviceNames.size(); ++i) {
    if (found[i]) {
      opened.sockets.push_back(std::move(*found[i]));
      continue;
    }
    if (!runtimeDir) {
      opened.error =
          "XDG_RUNTIME_DIR is not set (or not an absolute path); the agent keeps its sockets in "
          "the user's runtime directory";
    } else {
      const auto path = *runtimeDir / std::string(serviceNames[i]);
      auto bound = bindListening(path);
      if (bound.fd >= 0) {
        opened.sockets.push_back({std::string(serviceNames[i]), bound.fd, path, false});
        continue;
      }
      opened.error = std::move(bound.error);
    }
    // Give back everything taken so far, including the inherited sockets still waiting.
    for (std::size_t j = i + 1; j < serviceNames.size(); ++j) {
      // Starts after i because earlier slots were moved into opened.sockets, which release closes;
      // closing them here too would close a descriptor twice.
      if (found[j]) {
        ::close(found[j]->fd);
      }
    }
    release(opened.sockets);
    return opened;
  }
  return opened;
}

std::optional<std::filesystem::path> runtimeDirectory() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  std::filesystem::path path(value);
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace vantorel::agent::linux_backend
