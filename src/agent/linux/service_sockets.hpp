#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::agent::linux_backend {

// One listening Unix stream socket of a service, owned by whoever holds it.
struct ServiceSocket {
  std::string serviceName;
  int fd = -1;
  std::filesystem::path path;
  // Passed in by the service manager: its file belongs to the manager, never unlinked.
  bool inherited = false;
};

struct OpenedSockets {
  // In the order of the service names asked for; empty when `error` is set.
  std::vector<ServiceSocket> sockets;
  // Why the sockets could not all be had, for the user.
  std::optional<std::string> error;
};

// The sockets the service manager passed in (LISTEN_FDS, LISTEN_PID), in the order
// passed; the variables are removed from the environment so that child processes do
// not take them for their own. Empty when the process was not socket-activated.
std::vector<int> takeActivatedSockets();

// The file-system path a Unix socket is bound to; absent for an unbound, unnamed or
// abstract socket, or a socket of another family.
std::optional<std::filesystem::path> boundPath(int fd);

// The listening socket of each named service. An inherited socket serves the service
// whose name is the last component of the path it is bound to (the service manager's
// order says nothing); inherited sockets that serve no service are closed. Every other
// service gets a socket bound here at `runtimeDir`/<service name>, mode 0600. A socket
// file there that nothing listens on is replaced; one that something listens on, or a
// file that is not a socket, is left alone and reported. On any error, sockets bound
// here are closed and unlinked again and inherited ones are closed.
OpenedSockets openServiceSockets(std::span<const std::string_view> serviceNames,
                                 const std::vector<int>& inherited,
                                 const std::optional<std::filesystem::path>& runtimeDir);

// The user's runtime directory from $XDG_RUNTIME_DIR; absent when unset, empty or not
// an absolute path.
std::optional<std::filesystem::path> runtimeDirectory();

}  // namespace vantorel::agent::linux_backend
