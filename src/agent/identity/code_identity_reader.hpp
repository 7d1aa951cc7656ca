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
#include "agent/identity/identity_crypto.hpp"
#include "agent/identity/refusal_reason.hpp"
#include "agent/identity/signing_statement.hpp"
#include "agent/identity/trust_anchors.hpp"

namespace vantorel::agent::identity {

// Where an executable's signature lies: the same path with ".codesign" appended.
std::filesystem::path signaturePathFor(const std::filesystem::path& executable);

struct IdentityResult {
  std::optional<CodeIdentity> identity;
  // Why there is no identity; empty when there is one.
  std::string error;
  // What the client is told when there is none.
  RefusalReason reason = RefusalReason::badSignature;
  // No identity for want of descriptors or memory in the agent: nothing is known about
  // the client, and nothing is remembered.
  bool resourceShortage = false;
};

// What a signature says before the executable has been hashed: the identity it
// states, once its CMS verified and its chain was checked. Cheap to find, so a caller
// can decide whether the identity is of any use before paying for the hash.
struct SignatureLookup {
  // The identity the signature states; absent when there is none (see `failure`).
  std::optional<CodeIdentity> identity;
  // The executable's hash was already compared with the statement, and matched.
  bool executableConfirmed = false;
  // Set when there is no identity.
  IdentityResult failure;

  // The stamps of the executable and the signature the identity was found under;
  // two lookups with the same key need one hash between them.
  using Key = std::pair<FileStamp, FileStamp>;
  const std::optional<Key>& key() const { return key_; }

 private:
  friend class CodeIdentityReader;
  std::optional<std::pair<FileStamp, FileStamp>> key_;
  Sha256Digest statedDigest_{};
  // The cryptography that verified the signature, kept for the hash that follows so
  // that one check loads it once.
  std::shared_ptr<const IdentityCrypto> crypto_;
};

// Finds the code identity of executables: reads `<executable>.codesign`, verifies it
// against the trust anchors and checks that its stated SHA-256 is that of the file
// actually open on the given descriptor. Results, refusals included, are remembered
// by the stamps (device, inode, size, mtime, ctime) of both the executable and the
// signature file, so a client that connects often costs one hash in all and a refused
// one no more than two fstat calls; a rewrite of either file changes its stamp and is
// checked afresh. The cryptography is loaded only for what the cache cannot answer,
// and held no longer than the check that needed it. Thread-safe.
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

  // The first half of read(): everything but hashing the executable.
  SignatureLookup lookUp(int executableFd, const std::filesystem::path& executablePath);

  // The second half: the identity of `lookup` once the executable open on
  // `executableFd` (the same one) has been hashed and matches the signature; skipped
  // when that is already known.
  IdentityResult confirm(int executableFd, const SignatureLookup& lookup);

  std::size_t cachedEntries() const;
  void clearCache();

  const TrustAnchors& anchors() const { return *anchors_; }

 private:
  using Key = std::pair<FileStamp, FileStamp>;
  enum class Digest { unchecked, matches, differs };
  struct Entry {
    std::optional<CodeIdentity> identity;
    Sha256Digest statedDigest{};
    Digest digest = Digest::unchecked;
    // Why the signature was refused, when there is no identity.
    std::string error;
  };

  void remember(const Key& key, Entry entry);

  std::shared_ptr<const TrustAnchors> anchors_;
  std::size_t cacheCapacity_;
  mutable std::mutex mutex_;
  std::map<Key, Entry> cache_;
};

}  // namespace vantorel::agent::identity
