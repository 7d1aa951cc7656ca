#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "agent/identity/admission_cache.hpp"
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
  // The identity the signature states; absent when there is none (see `failure`, or
  // `awaitsVerification`).
  std::optional<CodeIdentity> identity;
  // The executable's hash was already compared with the statement, and matched.
  bool executableConfirmed = false;
  // Found neither in the cache nor refused by the cheap steps: the signature is still
  // to be verified (CodeIdentityReader::verify()).
  bool awaitsVerification = false;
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
  std::uint64_t statedSize_ = 0;
  // Where the signature still to be verified lies: it is opened again then, rather
  // than held open while the check waits for its turn.
  std::filesystem::path signaturePath_;
  // The cryptography that verified the signature, kept for the hash that follows so
  // that one check loads it once.
  std::shared_ptr<const IdentityCrypto> crypto_;
};

// Finds the code identity of executables: reads `<executable>.codesign`, verifies it
// against the trust anchors and checks that its stated size and SHA-256 are those of
// the file actually open on the given descriptor (the size first: a file of another
// length is refused without being read). Results, refusals included, are remembered
// by the stamps (device, inode, size, mtime, ctime) of both the executable and the
// signature file, so a client that connects often costs one hash in all and a refused
// one no more than two fstat calls; a rewrite of either file changes its stamp and is
// checked afresh. The cache forgets one entry at a time: confirmed identities are
// protected from a stream of strangers' one-off results (see AdmissionCache). The
// cryptography is loaded only for what the cache cannot answer, and held no longer
// than the check that needed it. Thread-safe.
class CodeIdentityReader {
 public:
  static constexpr std::size_t defaultCacheCapacity = 128;
  // Of the cache, how much is kept for confirmed identities.
  static constexpr std::size_t defaultProtectedCapacity = 96;

  explicit CodeIdentityReader(std::shared_ptr<const TrustAnchors> anchors,
                              std::size_t cacheCapacity = defaultCacheCapacity,
                              std::size_t protectedCapacity = defaultProtectedCapacity);

  // `executableFd` is open on the executable whose identity is wanted; `executablePath`
  // only locates the signature. The descriptor's content is what gets hashed, so a
  // path that now names a different file cannot lend its signature.
  IdentityResult read(int executableFd, const std::filesystem::path& executablePath);

  // The same for an executable given by path (the signing tools).
  IdentityResult readFile(const std::filesystem::path& executablePath);

  // The first half of read(): everything but hashing the executable.
  SignatureLookup lookUp(int executableFd, const std::filesystem::path& executablePath);

  // lookUp() in two steps. probe() makes only system calls (fstat, open) and consults
  // the cache: it answers known files at once, and otherwise leaves the lookup
  // awaitsVerification for verify(), which reads and verifies the signature.
  SignatureLookup probe(int executableFd, const std::filesystem::path& executablePath);
  void verify(SignatureLookup& lookup);

  // The second half: the identity of `lookup` once the executable open on
  // `executableFd` (the same one) has been hashed and matches the signature; skipped
  // when that is already known.
  IdentityResult confirm(int executableFd, const SignatureLookup& lookup);

  // A refusal when the executable's size (from the stamp of `lookup`) is not the size
  // signed, remembered as such; absent when it is, or is not known yet. Costs no
  // system call, so a caller can turn a padded file away before queueing it for a hash.
  std::optional<IdentityResult> refuseBySize(const SignatureLookup& lookup);

  std::size_t cachedEntries() const;
  void clearCache();

  const TrustAnchors& anchors() const { return *anchors_; }

 private:
  using Key = std::pair<FileStamp, FileStamp>;
  enum class Digest { unchecked, matches, differs };
  struct Entry {
    std::optional<CodeIdentity> identity;
    Sha256Digest statedDigest{};
    std::uint64_t statedSize = 0;
    Digest digest = Digest::unchecked;
    // Why the signature was refused, when there is no identity, or why the executable
    // does not match it.
    std::string error;
  };

  void remember(const Key& key, Entry entry);
  // A lookup answered by a cache entry.
  static SignatureLookup fromEntry(const Key& key, const Entry& entry);
  // Records the outcome of comparing the executable with its signature.
  void settle(const Key& key, Digest digest, const std::string& error);

  std::shared_ptr<const TrustAnchors> anchors_;
  mutable std::mutex mutex_;
  AdmissionCache<Key, Entry> cache_;
};

}  // namespace vantorel::agent::identity
