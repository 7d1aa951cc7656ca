#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>

#include "agent/identity/peer_inspector.hpp"

namespace vantorel::agent::linux_backend {

// Asks the kernel to attach its sender's credentials (SO_PASSCRED) and, where the
// kernel can (Linux 6.5 and later), a pidfd of the sender (SO_PASSPIDFD) to every chunk
// received on `fd`. Set on a listening socket, connections accepted from it start
// with it, so no chunk arrives without. Returns whether SO_PASSCRED could be set.
bool askForSenderCredentials(int fd);

// Whether the kernel hands out sender pidfds (SO_PASSPIDFD).
bool kernelPassesPidfds();

struct ReceivedChunk {
  // Bytes received; 0 at the end of input; -1 on an error (see `error`).
  ssize_t bytes = -1;
  int error = 0;
  // Who sent them, when the kernel said so. The credentials of one chunk belong to
  // one sender: the kernel never joins data from two writers in one receive.
  std::optional<identity::SenderCredentials> sender;
};

// One non-blocking receive on the stream socket `fd` into `buffer`, with the
// credentials of its sender. A pidfd the kernel passes along is owned by the result.
ReceivedChunk receiveChunk(int fd, std::span<char> buffer);

// The credentials of the process that connected `fd` (SO_PEERCRED), with its pidfd
// where the kernel has one (SO_PEERPIDFD); absent when the kernel does not say.
std::optional<identity::SenderCredentials> connectingProcess(int fd);

}  // namespace vantorel::agent::linux_backend
