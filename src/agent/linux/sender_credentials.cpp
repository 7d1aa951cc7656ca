/*
 * Reads who is at the other end of a Unix socket from what the kernel attaches to it.
 * askForSenderCredentials has to come first, since peekSender and receiveChunk find the sender in
 * control messages that arrive with the data. connectingProcess needs no such step: it asks the
 * socket for the peer that connected. Calls that a signal interrupts are repeated, and the
 * receiving ones never wait for data.
 */
#include "agent/linux/sender_credentials.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vantorel::agent::linux_backend {

bool askForSenderCredentials(int fd) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

namespace {

// Closes descriptors a client sent along: none is wanted, none is kept.
void closePassedDescriptors(const cmsghdr* header) {
  // cmsg_len counts the header as well as the data, so the header's part is taken off first: 12
  // bytes of data with 4-byte ints are 3 descriptors.
  const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
  for (std::size_t i = 0; i < count; ++i) {
    int value = -1;
    std::memcpy(&value, CMSG_DATA(header) + i * sizeof(int), sizeof value);
    ::close(value);
  }
}

// Asks for the sender's pidfd with the receives while it lives. Older kernels refuse
// the option; their chunks then come with the pid alone.
class SenderPidfds {
 public:
  // When no pidfd is wanted, fd_ is -1 and both calls of set do nothing, so a plain receive costs
  // no extra system calls.
  SenderPidfds(int fd, bool wanted) : fd_(wanted ? fd : -1) { set(1); }
  ~SenderPidfds() { set(0); }
  SenderPidfds(const SenderPidfds&) = delete;
  SenderPidfds& operator=(const SenderPidfds&) = delete;

 private:
  void set(int value) const {
    if (fd_ >= 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_PASSPIDFD, &value, sizeof value);
    }
  }
  int fd_;
};

}  // namespace

std::optional<identity::SenderCredentials> peekSender(int fd) {
  // Room for the credentials only: descriptors passed along do not fit, so a peek
  // installs none (the receive that follows closes them).
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
  // One byte of data is enough to bring the chunk's control messages along, and as it is only
  // peeked at, it stays queued.
  char byte = 0;
  iovec data{.iov_base = &byte, .iov_len = 1};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t bytes = -1;
  do {
    bytes = ::recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (bytes < 0 && errno == EINTR);
  if (bytes <= 0) {
    return std::nullopt;
  }
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
        header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred value{};
      std::memcpy(&value, CMSG_DATA(header), sizeof value);
      // The pidfd stays empty: a peek does not ask for one, so the sender is known here by pid and
      // uid only.
      return identity::SenderCredentials{value.pid, value.uid, {}};
    }
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      closePassedDescriptors(header);
    }
  }
  return std::nullopt;
}

ReceivedChunk receiveChunk(int fd, std::span<char> buffer, bool senderPidfd) {
  // Room for the credentials and one pidfd.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int))> control{};
  iovec data{.iov_base = buffer.data(), .iov_len = buffer.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();

  ReceivedChunk chunk;
  {
    const SenderPidfds pidfds(fd, senderPidfd);
    do {
      chunk.bytes = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (chunk.bytes < 0 && errno == EINTR);
    // Before the option is set back, which may change errno.
    chunk.error = chunk.bytes < 0 ? errno : 0;
  }
  // After a failed receive the control buffer holds nothing to parse; the caller gets bytes -1 and
  // the saved errno.
  if (chunk.bytes < 0) {
    return chunk;
  }
  std::optional<ucred> credentials;
  // Owned from the moment it is read, so that a pidfd that comes without credentials is closed on
  // return instead of leaking.
  platform::UniqueFd pidfd;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET) {
      continue;
    }
    if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred value{};
      std::memcpy(&value, CMSG_DATA(header), sizeof value);
      credentials = value;
    } else if (header->cmsg_type == SCM_PIDFD && header->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int value = -1;
      std::memcpy(&value, CMSG_DATA(header), sizeof value);
      pidfd = platform::UniqueFd(value);
    } else if (header->cmsg_type == SCM_RIGHTS) {
      closePassedDescriptors(header);
    }
  }
  if (credentials) {
    chunk.sender =
        identity::SenderCredentials{credentials->pid, credentials->uid, std::move(pidfd)};
  }
  return chunk;
}

bool hasQueuedInput(int fd) {
  char byte = 0;
  ssize_t bytes = -1;
  do {
    bytes = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (bytes < 0 && errno == EINTR);
  // The end of input gives 0 and an empty queue gives -1, so both count as nothing queued.
  return bytes > 0;
}

std::optional<identity::SenderCredentials> connectingProcess(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  identity::SenderCredentials sender{credentials.pid, credentials.uid, {}};
  int pidfd = -1;
  length = sizeof pidfd;
  // A kernel without this option makes the call fail, which is no error here: the sender is
  // returned with pid and uid and an empty pidfd.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) {
    sender.pidfd = platform::UniqueFd(pidfd);
  }
  return sender;
}

}  // namespace vantorel::agent::linux_backend
