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
#include "agent/linux/process_code.hpp"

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

// The namespace `name` (e.g. "ns/user") of the process whose /proc folder is open on
// `processDir`: the device and inode of its namespace file.
std::optional<std::pair<dev_t, ino_t>> namespaceOf(int processDir, const char* name) {
  struct stat info {};
  if (::fstatat(processDir, name, &info, 0) != 0) {
    return std::nullopt;
  }
  return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

ProcPeerInspector::ProcPeerInspector() : ProcPeerInspector(::geteuid()) {}

ProcPeerInspector::ProcPeerInspector(uid_t expectedUid, std::filesystem::path procRoot)
    : expectedUid_(expectedUid), procRoot_(std::move(procRoot)) {
  // "self" is a link to this process's own folder.
  const UniqueFd self(::open((procRoot_ / "self").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; i < namespaceNames.size(); ++i) {
    ownNamespaces_[i] = self ? namespaceOf(self.get(), namespaceNames[i]) : std::nullopt;
  }
}

std::optional<std::string> ProcPeerInspector::foreignNamespace(int processDir) const {
  for (std::size_t i = 0; i < namespaceNames.size(); ++i) {
    const auto theirs = namespaceOf(processDir, namespaceNames[i]);
    // Unknown on either side is no match: a namespace of its own can name pids and
    // users as it likes.
    if (!theirs || !ownNamespaces_[i] || *theirs != *ownNamespaces_[i]) {
      return std::string("it runs in another ") + (i == 0 ? "user" : "pid") +
             " namespace than the agent";
    }
  }
  return std::nullopt;
}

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
  // Only the admitted process itself: its pid, while the pidfd kept from its admission
  // says it still runs (a pid is given to no other process while its own lives).
  if (sender.uid != process.uid || sender.pid <= 0 || sender.pid != process.pid || !process.pidfd ||
      !*process.pidfd) {
    return false;
  }
  const auto folder = procRoot_ / std::to_string(sender.pid);
  struct stat info {};
  if (::stat((folder / "exe").c_str(), &info) == 0) {
    // Still the very file it was admitted with: it has not exec'd another program.
    if (!S_ISREG(info.st_mode) || identity::stampOf(info) != process.executable) {
      return false;
    }
  } else if (errno != EACCES && errno != EPERM) {
    return false;
  }
  // Otherwise a client that made itself non-dumpable once admitted hides its
  // executable from its user (and from root without CAP_SYS_PTRACE). An exec would
  // have made it dumpable, its executable readable, again: it still runs what was
  // admitted.
  // Looked at by pid: only a process that is still alive proves the pid was not handed
  // to another in between.
  return processAlive(process.pidfd->get());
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
  if (auto elsewhere = foreignNamespace(processDir.get())) {
    return refuse(who + ": " + *elsewhere);
  }
  struct stat executableInfo {};
  if (::fstat(executable.get(), &executableInfo) != 0) {
    return failed(who + ": its executable cannot be looked at", errno);
  }
  if (auto foreign = unsignedCodeIn(processDir.get(), executableInfo)) {
    return refuse(who + ": " + *foreign);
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
