#include "agent/linux/peer_process.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "agent/linux/pidfd.hpp"

namespace vantorel::agent::identity {

bool isResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

}  // namespace vantorel::agent::identity

namespace vantorel::agent::linux_backend {
namespace {

using identity::PeerLookup;
using identity::RefusalReason;
using platform::UniqueFd;

PeerLookup refuse(std::string error, RefusalReason reason = RefusalReason::untrusted) {
  return {std::nullopt, std::move(error), reason, false};
}

// A failure of a system call: a shortage in the agent is no verdict on the client.
PeerLookup failed(std::string error, int errorNumber,
                  RefusalReason reason = RefusalReason::untrusted) {
  return {std::nullopt, std::move(error) + ": " + std::strerror(errorNumber), reason,
          identity::isResourceShortage(errorNumber)};
}

// A pidfd for the peer. SO_PEERPIDFD names the very process that connected; without
// it the pid from the credentials is all there is, and the liveness check after
// opening /proc/<pid> is what stops a recycled pid.
UniqueFd peerPidfd(int socketFd, pid_t pid, int& error) {
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 &&
      length == sizeof pidfd && pidfd >= 0) {
    return UniqueFd(pidfd);
  }
  if (errno != ENOPROTOOPT && errno != EINVAL) {
    error = errno;
    return UniqueFd();
  }
  const int opened = openPidfd(pid);
  if (opened < 0) {
    error = errno;
    return UniqueFd();
  }
  return UniqueFd(opened);
}

}  // namespace

ProcPeerInspector::ProcPeerInspector() : ProcPeerInspector(::geteuid()) {}

ProcPeerInspector::ProcPeerInspector(uid_t expectedUid, std::filesystem::path procRoot)
    : expectedUid_(expectedUid),
      procRoot_(std::move(procRoot)),
      pidfdsPassed_(kernelPassesPidfds()) {}

PeerLookup ProcPeerInspector::inspect(int socketFd) const {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return failed("no peer credentials", errno);
  }
  if (auto early = checkCredentials(credentials.pid, credentials.uid)) {
    return std::move(*early);
  }
  int pidfdError = 0;
  UniqueFd pidfd = peerPidfd(socketFd, credentials.pid, pidfdError);
  if (!pidfd) {
    return failed("pid " + std::to_string(credentials.pid) + ": no process handle", pidfdError);
  }
  return inspectProcess(credentials.pid, credentials.uid,
                        std::make_shared<const UniqueFd>(std::move(pidfd)));
}

PeerLookup ProcPeerInspector::inspectSender(const identity::SenderCredentials& sender) const {
  if (auto early = checkCredentials(sender.pid, sender.uid)) {
    return std::move(*early);
  }
  // The kernel's pidfd of the sender is the chunk's: a copy stays with the admission.
  // Without one its pid is all there is; the process may have ended already, then the
  // liveness check below refuses it.
  UniqueFd pidfd(sender.pidfd ? ::fcntl(sender.pidfd.get(), F_DUPFD_CLOEXEC, 0)
                              : openPidfd(sender.pid));
  if (!pidfd) {
    return failed("pid " + std::to_string(sender.pid) + ": no process handle", errno);
  }
  return inspectProcess(sender.pid, sender.uid, std::make_shared<const UniqueFd>(std::move(pidfd)));
}

bool ProcPeerInspector::runsAdmitted(const identity::SenderCredentials& sender,
                                     const identity::AdmittedProcess& process) const {
  if (sender.uid != process.uid || sender.pid <= 0) {
    return false;
  }
  // Follows the link to the file the process executes, wherever it lies now.
  const auto executable = procRoot_ / std::to_string(sender.pid) / "exe";
  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      identity::stampOf(info) != process.executable) {
    return false;
  }
  // The pid named the sender when the chunk was sent; the kernel's pidfd proves it
  // still does, so a recycled pid cannot stand in for a sender that has ended.
  if (sender.pidfd) {
    return processAlive(sender.pidfd.get());
  }
  // A chunk without its pidfd is the admitted process's own if its pid is that
  // process's and the process still runs: a pid is given to no other while its process
  // lives, and the connection, made by an admitted process, came after it started.
  if (process.pidfd && *process.pidfd && sender.pid == process.pid) {
    return processAlive(process.pidfd->get());
  }
  // Any other chunk needs the kernel's pidfd of its sender, where the kernel has them;
  // before Linux 6.5 the pid is all anyone has.
  return !pidfdsPassed_;
}

std::optional<PeerLookup> ProcPeerInspector::checkCredentials(pid_t pid, uid_t uid) const {
  if (uid != expectedUid_) {
    return refuse("pid " + std::to_string(pid) + " runs as uid " + std::to_string(uid) + ", not " +
                      std::to_string(expectedUid_),
                  RefusalReason::otherUser);
  }
  // 0 stands for a process in a pid namespace this one cannot see.
  if (pid <= 0) {
    return refuse("the peer's process is not visible here");
  }
  return std::nullopt;
}

PeerLookup ProcPeerInspector::inspectProcess(pid_t pid, uid_t uid,
                                             std::shared_ptr<const UniqueFd> pidfd) const {
  const std::string who = "pid " + std::to_string(pid);
  const auto processPath = procRoot_ / std::to_string(pid);
  const UniqueFd processDir(
      ::open(processPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!processDir) {
    return failed(who + ": " + processPath.string(), errno);
  }
  UniqueFd executable(::openat(processDir.get(), "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!executable) {
    return failed(who + ": its executable cannot be opened", errno);
  }
  std::array<char, 4096> target{};
  const ssize_t targetLength = ::readlinkat(processDir.get(), "exe", target.data(), target.size());
  if (targetLength <= 0 || static_cast<std::size_t>(targetLength) >= target.size()) {
    return refuse(who + ": its executable path cannot be read");
  }
  // The folder and the files were opened by pid; only a process that is still alive
  // proves that the pid was not handed to another process in between.
  if (!processAlive(pidfd->get())) {
    return refuse(who + ": the process ended while it was checked");
  }

  const std::string_view path(target.data(), static_cast<std::size_t>(targetLength));
  constexpr std::string_view deletedSuffix = " (deleted)";
  if (path.empty() || path.front() != '/' || path.ends_with(deletedSuffix)) {
    return refuse(who + ": its executable was deleted or replaced after it started",
                  RefusalReason::badSignature);
  }
  identity::PeerExecutable peer;
  peer.pid = pid;
  peer.uid = uid;
  peer.executable = std::move(executable);
  peer.path = std::filesystem::path(path);
  peer.pidfd = std::move(pidfd);
  return {std::move(peer), {}, RefusalReason::untrusted, false};
}

}  // namespace vantorel::agent::linux_backend
