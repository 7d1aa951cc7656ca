#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "agent/identity/bounded_file.hpp"
#include "agent/identity/code_identity.hpp"
#include "agent/identity/trust_anchors.hpp"

namespace vantorel::agent::identity {

// Where an executable's signature lies: the same path with ".codesign" appended.
std::filesystem::path signaturePathFor(const std::filesystem::path& executable);

struct IdentityResult {
  std::optional<CodeIdentity> identity;
  // Why there is no identity; empty when there is one.
  std::string error;
};

// Finds the code identity of executables: reads `<executable>.codesign`, verifies it
// against the trust anchors and checks that its stated SHA-256 is that of the file
// actually open on the given descriptor. Verified identities are remembered by the
// stamps (device, inode, size, mtime, ctime) of both the executable and the signature
// file, so a client that connects often costs one hash in all; a rewrite of either
// file changes its stamp and is verified afresh. Thread-safe.
class CodeIdentityReader {
 public:
  static constexpr std::size_t defaultCacheCapacity = 128;

  explicit CodeIdentityReader(std::shared_ptr<const TrustAnchors> anchors,
                              std::size_t cacheCapacity = defaultCacheCapacity);

  // `executableFd` is open on the executable whose identity is wanted; `executablePath`
  // only locates the signature. The descriptor's content is what gets hashed, so a
  // path that now names a different file cannot lend its signature.
  IdentityResult read(int executableFd, const std::filesystem::path& executablePath);

  // The same for an executable given by path (the signing tools).
  IdentityResult readFile(const std::filesystem::path& executablePath);

  std::size_t cachedEntries() const;
  void clearCache();

  const TrustAnchors& anchors() const { return *anchors_; }

 private:
  using Key = std::pair<FileStamp, FileStamp>;

  std::shared_ptr<const TrustAnchors> anchors_;
  std::size_t cacheCapacity_;
  mutable std::mutex mutex_;
  std::map<Key, CodeIdentity> cache_;
};

}  // namespace vantorel::agent::identity
