/*
 * Computes SHA-256 through OpenSSL, either of an open file, read chunk by chunk, or of bytes in
 * memory. The file version reports failure as an absent result, while the in-memory version
 * throws.
 */
#include "agent/identity/executable_digest.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "agent/identity/openssl_handles.hpp"

namespace vantorel::agent::identity {
namespace {

constexpr std::size_t chunkSize = std::size_t{256} * 1024;

}  // namespace

std::optional<Sha256Digest> sha256OfFile(int fd, std::uint64_t limit) {
  struct stat info {};
  // A file of exactly `limit` bytes passes; a larger one is refused here before any of it is read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  std::vector<unsigned char> buffer(chunkSize);
  std::uint64_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    offset += static_cast<std::uint64_t>(n);
    // The size checked above is outdated if the file grows during the loop. With a limit of
    // 600000, reads ending at 262144, 524288 and 600000 are hashed; one byte more gives an absent
    // result.
    if (offset > limit) {
      return std::nullopt;
    }
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
      return std::nullopt;
    }
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

Sha256Digest sha256Of(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return digest;
}

}  // namespace vantorel::agent::identity
