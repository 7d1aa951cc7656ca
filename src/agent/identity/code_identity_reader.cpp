/*
 * Finds which code identity an open executable carries, in steps that share one SignatureLookup.
 * probe() stamps both files and asks the cache; on a miss, verify() reads and checks the signature
 * and remembers what that check gave; confirm() then compares size and SHA-256 with what the
 * signature states and settles the cache entry. The lookup carries the key, the stated values and
 * the loaded cryptography from step to step, so the steps must run in that order on the same
 * descriptor. The cache is the shared state: mutex_ is held while it is used, not while files are
 * opened, read, hashed or verified.
 */
#include "agent/identity/code_identity_reader.hpp"

#include <algorithm>
#include <cerrno>

#include "agent/identity/executable_digest.hpp"
#include "agent/identity/peer_inspector.hpp"
#include "agent/identity/signature_reader.hpp"

namespace vantorel::agent::identity {
namespace {

IdentityResult refusal(std::string error, RefusalReason reason = RefusalReason::badSignature) {
  return {std::nullopt, std::move(error), reason, false};
}

// Without its cryptography the agent can tell nothing about the client: no verdict,
// and nothing to remember.
IdentityResult cryptoUnavailable(const std::string& error) {
  return {std::nullopt, "the identity code cannot be loaded: " + error, RefusalReason::badSignature,
          true};
}

SignatureLookup failedLookup(IdentityResult failure) {
  SignatureLookup lookup;
  lookup.failure = std::move(failure);
  return lookup;
}

}  // namespace

CodeIdentityReader::CodeIdentityReader(std::shared_ptr<const TrustAnchors> anchors,
                                       std::size_t cacheCapacity, std::size_t protectedCapacity)
    : anchors_(std::move(anchors)), cache_(cacheCapacity, protectedCapacity) {}

// An entry records a refusal in two ways: no identity when the signature failed, or an identity
// whose digest differs when the executable did not match. An unchecked entry still yields its
// identity, with executableConfirmed false, so that confirm() goes on to hash.
SignatureLookup CodeIdentityReader::fromEntry(const Key& key, const Entry& entry) {
  if (!entry.identity || entry.digest == Digest::differs) {
    return failedLookup(refusal(entry.error));
  }
  SignatureLookup lookup;
  lookup.key_ = key;
  lookup.identity = entry.identity;
  lookup.executableConfirmed = entry.digest == Digest::matches;
  lookup.statedDigest_ = entry.statedDigest;
  lookup.statedSize_ = entry.statedSize;
  return lookup;
}

SignatureLookup CodeIdentityReader::probe(int executableFd,
                                          const std::filesystem::path& executablePath) {
  const auto executableStamp = stampRegularFile(executableFd);
  if (!executableStamp) {
    return failedLookup(refusal("the executable is not a regular file"));
  }
  std::filesystem::path signaturePath = signaturePathFor(executablePath);
  const platform::UniqueFd signatureFd = openForReading(signaturePath);
  if (!signatureFd) {
    const int error = errno;
    if (isResourceShortage(error)) {
      return failedLookup({std::nullopt, "the signature cannot be opened now: out of resources",
                           RefusalReason::badSignature, true});
    }
    // Without a signature file there is no second stamp and so no key: this refusal is not cached,
    // and a signature added later is found by the next probe.
    if (error == ENOENT || error == ENOTDIR) {
      return failedLookup(
          refusal("no signature beside the executable", RefusalReason::unsignedCode));
    }
    return failedLookup(refusal("the signature cannot be opened"));
  }
  const auto signatureStamp = stampRegularFile(signatureFd.get());
  if (!signatureStamp) {
    return failedLookup(refusal("the signature is not a regular file"));
  }
  const Key key{*executableStamp, *signatureStamp};
  SignatureLookup lookup;
  lookup.key_ = key;
  {
    // Held until fromEntry() has copied the entry, because the pointer leads into the shared
    // cache.
    const std::lock_guard lock(mutex_);
    if (const Entry* entry = cache_.find(key)) {
      return fromEntry(key, *entry);
    }
  }
  lookup.awaitsVerification = true;
  lookup.signaturePath_ = std::move(signaturePath);
  return lookup;
}

void CodeIdentityReader::verify(SignatureLookup& lookup) {
  // A lookup that the probe already answered or refused passes through untouched, which lets
  // lookUp() call this every time.
  if (!lookup.awaitsVerification || !lookup.key_) {
    return;
  }
  lookup.awaitsVerification = false;
  const platform::UniqueFd signatureFd = openForReading(lookup.signaturePath_);
  const auto signatureStamp = signatureFd ? stampRegularFile(signatureFd.get()) : std::nullopt;
  // When the open failed, stampRegularFile() was not called, so errno is still the one the open
  // left.
  if (!signatureFd && isResourceShortage(errno)) {
    lookup = failedLookup({std::nullopt, "the signature cannot be opened now: out of resources",
                           RefusalReason::badSignature, true});
    return;
  }
  if (!signatureStamp) {
    lookup = failedLookup(refusal("the signature is gone or not a regular file"));
    return;
  }
  // Rewritten since the probe: what is read now is what gets remembered.
  const Key key{lookup.key_->first, *signatureStamp};
  // Only the signature's half is renewed; the executable's half stays the probe's stamp, against
  // which confirm() compares the file after hashing.
  lookup.key_ = key;
  {
    // Verified meanwhile for another connection of the same files.
    const std::lock_guard lock(mutex_);
    if (const Entry* entry = cache_.find(key)) {
      lookup = fromEntry(key, *entry);
      return;
    }
  }
  // Bounded before a byte is read: a larger file is not read at all.
  const auto der = readRegularFile(signatureFd.get(), maxSignatureSize);
  if (!der) {
    lookup = failedLookup(refusal("the signature cannot be read or is larger than " +
                                  std::to_string(maxSignatureSize) + " bytes"));
    return;
  }
  IdentityCryptoLoad crypto = loadIdentityCrypto();
  if (!crypto.crypto) {
    lookup = failedLookup(cryptoUnavailable(crypto.error));
    return;
  }
  SignatureCheck check = crypto.crypto->verifySignature(*der, *anchors_);
  if (!check.signature) {
    // The entry copies the text first, as the refusal below moves it away. With no identity in the
    // entry, later probes of the same two files are refused from the cache.
    remember(key, Entry{.error = check.error});
    lookup = failedLookup(refusal(std::move(check.error)));
    return;
  }
  VerifiedSignature& signature = *check.signature;
  Entry entry;
  entry.statedDigest = signature.statement.executableSha256;
  entry.statedSize = signature.statement.executableSize;
  // The anchored flag is passed on with the identity rather than judged here. The entry's digest
  // stays unchecked: so far the signature is verified, but not that it belongs to this executable.
  entry.identity = CodeIdentity{std::move(signature.statement.identifier),
                                std::move(signature.statement.entitlements),
                                std::move(signature.leafExtensionOids), signature.anchored};
  // Copied out before the entry is moved into the cache below; confirm() can work from these
  // copies even if the entry is evicted meanwhile.
  lookup.identity = entry.identity;
  lookup.statedDigest_ = entry.statedDigest;
  lookup.statedSize_ = entry.statedSize;
  lookup.crypto_ = std::move(crypto.crypto);
  remember(key, std::move(entry));
}

SignatureLookup CodeIdentityReader::lookUp(int executableFd,
                                           const std::filesystem::path& executablePath) {
  SignatureLookup lookup = probe(executableFd, executablePath);
  verify(lookup);
  return lookup;
}

IdentityResult CodeIdentityReader::confirm(int executableFd, const SignatureLookup& lookup) {
  // verify() must have run before: a lookup still awaiting it has no identity, and its failure is
  // a default one with an empty error text.
  if (!lookup.identity || !lookup.key_) {
    return lookup.failure;
  }
  const Key& key = *lookup.key_;
  if (lookup.executableConfirmed) {
    const std::lock_guard lock(mutex_);
    // Seen again: kept longest.
    cache_.protect(key);
    return {lookup.identity, {}, RefusalReason::badSignature, false};
  }
  {
    const std::lock_guard lock(mutex_);
    // Another connection of the same files may have hashed them meanwhile.
    if (const Entry* cached = cache_.find(key); cached != nullptr && cached->identity) {
      if (cached->digest == Digest::matches) {
        cache_.protect(key);
        return {lookup.identity, {}, RefusalReason::badSignature, false};
      }
      if (cached->digest == Digest::differs) {
        return refusal(cached->error);
      }
    }
  }
  if (auto refused = refuseBySize(lookup)) {
    return std::move(*refused);
  }
  // Equal to the signed size here, since refuseBySize() let it pass. The smaller of it and
  // maxExecutableSize bounds the hash: for a 2 GiB file signed with its true size the limit is 1
  // GiB.
  const auto actualSize = static_cast<std::uint64_t>(key.first.size);
  // Absent when the cache answered the lookup, as only verify() stores it.
  std::shared_ptr<const IdentityCrypto> crypto = lookup.crypto_;
  if (!crypto) {
    IdentityCryptoLoad loaded = loadIdentityCrypto();
    if (!loaded.crypto) {
      return cryptoUnavailable(loaded.error);
    }
    crypto = std::move(loaded.crypto);
  }
  // No further than the signed size, should the file grow meanwhile.
  const auto digest = crypto->sha256OfFile(executableFd, std::min(actualSize, maxExecutableSize));
  if (!digest) {
    return refusal("the executable cannot be read in full");
  }
  // The file may have changed while it was hashed; then the stamp no longer names
  // what was hashed and the result must not be remembered under it.
  const auto stampAfter = stampRegularFile(executableFd);
  if (!stampAfter || *stampAfter != key.first) {
    return refusal("the executable changed while it was checked");
  }
  // Only now, with the stamp unchanged, is a verdict on the digest stored; a failed read or a
  // changed file returns above and leaves the entry as it was.
  if (*digest != lookup.statedDigest_) {
    std::string error = "the signature was made for a different executable";
    settle(key, Digest::differs, error);
    return refusal(std::move(error));
  }
  settle(key, Digest::matches, {});
  return {lookup.identity, {}, RefusalReason::badSignature, false};
}

std::optional<IdentityResult> CodeIdentityReader::refuseBySize(const SignatureLookup& lookup) {
  if (!lookup.identity || !lookup.key_ || lookup.executableConfirmed) {
    return std::nullopt;
  }
  // The stamp is the executable's fstat: a file of another size than the one signed
  // (a signed program padded out to make checks dear) is refused unread.
  const auto actualSize = static_cast<std::uint64_t>(lookup.key_->first.size);
  // With 4096 bytes signed and 5000 in the stamp, the lookup is refused and its entry marked as
  // differing, so fromEntry() refuses the next probe of the same files without a hash.
  if (actualSize == lookup.statedSize_) {
    return std::nullopt;
  }
  std::string error = "the signature was made for an executable of " +
                      std::to_string(lookup.statedSize_) + " bytes, not of " +
                      std::to_string(actualSize);
  settle(*lookup.key_, Digest::differs, error);
  return refusal(std::move(error));
}

// Updates an entry in place and never creates one: if it was evicted meanwhile, this caller still
// gets the result, but a later connection has to verify and hash anew.
void CodeIdentityReader::settle(const Key& key, Digest digest, const std::string& error) {
  const std::lock_guard lock(mutex_);
  Entry* cached = cache_.find(key);
  if (cached == nullptr || !cached->identity) {
    return;
  }
  cached->digest = digest;
  cached->error = error;
  if (digest == Digest::matches) {
    cache_.protect(key);
  }
}

IdentityResult CodeIdentityReader::read(int executableFd,
                                        const std::filesystem::path& executablePath) {
  const SignatureLookup lookup = lookUp(executableFd, executablePath);
  if (!lookup.identity) {
    return lookup.failure;
  }
  return confirm(executableFd, lookup);
}

IdentityResult CodeIdentityReader::readFile(const std::filesystem::path& executablePath) {
  const platform::UniqueFd fd = openForReading(executablePath);
  if (!fd) {
    return refusal("the executable cannot be opened");
  }
  return read(fd.get(), executablePath);
}

void CodeIdentityReader::remember(const Key& key, Entry entry) {
  const std::lock_guard lock(mutex_);
  cache_.insert(key, std::move(entry));
}

std::size_t CodeIdentityReader::cachedEntries() const {
  const std::lock_guard lock(mutex_);
  return cache_.size();
}

void CodeIdentityReader::clearCache() {
  const std::lock_guard lock(mutex_);
  cache_.clear();
}

}  // namespace vantorel::agent::identity
