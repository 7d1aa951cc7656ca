#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>

#include "agent/identity/peer_inspector.hpp"
#include "agent/linux/pidfd.hpp"

namespace vantorel::agent::linux_backend {

// Asks the kernel to attach its sender's credentials (SO_PASSCRED) to every chunk
// received on `fd`. Set on a listening socket, connections accepted from it start
// with it, so no chunk arrives without. Returns whether SO_PASSCRED could be set.
// A pidfd of the sender costs the kernel a new file per chunk, so it is asked for
// chunk by chunk (receiveChunk) where the pid alone is not enough.
bool askForSenderCredentials(int fd);

struct ReceivedChunk {
  // Bytes received; 0 at the end of input; -1 on an error (see `error`).
  ssize_t bytes = -1;
  int error = 0;
  // Who sent them, when the kernel said so. The credentials of one chunk belong to
  // one sender: the kernel never joins data from two writers in one receive.
  std::optional<identity::SenderCredentials> sender;
};

// One non-blocking receive on the stream socket `fd` into `buffer`, with the
// credentials of its sender; with `senderPidfd`, also a pidfd of the sender where the
// kernel has one (SO_PASSPIDFD, Linux 6.5 and later), owned by the result. The pidfd
// names the process that sent the chunk, even when its pid has been given to another
// since.
ReceivedChunk receiveChunk(int fd, std::span<char> buffer, bool senderPidfd = false);

// The credentials of whoever sent the chunk that a receive on `fd` would return next,
// without taking it (MSG_PEEK): the kernel never joins data of two senders in one
// receive, so they are the credentials of that whole chunk. Absent when nothing is
// queued, at the end of input, on an error, or when the chunk came without credentials;
// the receive that follows tells which.
std::optional<identity::SenderCredentials> peekSender(int fd);

// Whether bytes wait to be received on `fd` already, without taking them.
bool hasQueuedInput(int fd);

// The credentials of the process that connected `fd` (SO_PEERCRED), with its pidfd
// where the kernel has one (SO_PEERPIDFD); absent when the kernel does not say.
std::optional<identity::SenderCredentials> connectingProcess(int fd);

}  // namespace vantorel::agent::linux_backend
