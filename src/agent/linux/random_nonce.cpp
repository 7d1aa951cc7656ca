/*
 * Fills a nonce from getrandom in a loop, because one call may deliver fewer bytes than asked for
 * and a signal may interrupt it before any arrive.
 */
#include "agent/linux/random_nonce.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace vantorel::agent::linux_backend {

std::optional<NonceBytes> randomNonce() {
  NonceBytes nonce{};
  std::size_t filled = 0;
  while (filled < nonce.size()) {
    const ssize_t got = ::getrandom(nonce.data() + filled, nonce.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return nonce;
}

}  // namespace vantorel::agent::linux_backend
