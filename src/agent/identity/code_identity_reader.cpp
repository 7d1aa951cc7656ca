#include "agent/identity/code_identity_reader.hpp"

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
                                       std::size_t cacheCapacity)
    : anchors_(std::move(anchors)), cacheCapacity_(cacheCapacity) {}

SignatureLookup CodeIdentityReader::lookUp(int executableFd,
                                           const std::filesystem::path& executablePath) {
  const auto executableStamp = stampRegularFile(executableFd);
  if (!executableStamp) {
    return failedLookup(refusal("the executable is not a regular file"));
  }
  const platform::UniqueFd signatureFd = openForReading(signaturePathFor(executablePath));
  if (!signatureFd) {
    const int error = errno;
    if (isResourceShortage(error)) {
      return failedLookup({std::nullopt, "the signature cannot be opened now: out of resources",
                           RefusalReason::badSignature, true});
    }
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
  {
    const std::lock_guard lock(mutex_);
    const auto cached = cache_.find(key);
    if (cached != cache_.end()) {
      const Entry& entry = cached->second;
      if (!entry.identity) {
        return failedLookup(refusal(entry.error));
      }
      if (entry.digest == Digest::differs) {
        return failedLookup(refusal("the signature was made for a different executable"));
      }
      SignatureLookup lookup;
      lookup.identity = entry.identity;
      lookup.executableConfirmed = entry.digest == Digest::matches;
      lookup.key_ = key;
      lookup.statedDigest_ = entry.statedDigest;
      return lookup;
    }
  }

  const auto der = readRegularFile(signatureFd.get(), maxSignatureSize);
  if (!der) {
    return failedLookup(refusal("the signature cannot be read or is larger than " +
                                std::to_string(maxSignatureSize) + " bytes"));
  }
  IdentityCryptoLoad crypto = loadIdentityCrypto();
  if (!crypto.crypto) {
    return failedLookup(cryptoUnavailable(crypto.error));
  }
  SignatureCheck check = crypto.crypto->verifySignature(*der, *anchors_);
  if (!check.signature) {
    remember(key, Entry{.error = check.error});
    return failedLookup(refusal(std::move(check.error)));
  }
  VerifiedSignature& signature = *check.signature;
  Entry entry;
  entry.statedDigest = signature.statement.executableSha256;
  entry.identity = CodeIdentity{std::move(signature.statement.identifier),
                                std::move(signature.statement.entitlements),
                                std::move(signature.leafExtensionOids), signature.anchored};
  SignatureLookup lookup;
  lookup.identity = entry.identity;
  lookup.key_ = key;
  lookup.statedDigest_ = entry.statedDigest;
  lookup.crypto_ = std::move(crypto.crypto);
  remember(key, std::move(entry));
  return lookup;
}

IdentityResult CodeIdentityReader::confirm(int executableFd, const SignatureLookup& lookup) {
  if (!lookup.identity || !lookup.key_) {
    return lookup.failure;
  }
  if (lookup.executableConfirmed) {
    return {lookup.identity, {}, RefusalReason::badSignature, false};
  }
  const Key& key = *lookup.key_;
  {
    const std::lock_guard lock(mutex_);
    const auto cached = cache_.find(key);
    // Another connection of the same files may have hashed them meanwhile.
    if (cached != cache_.end() && cached->second.identity) {
      if (cached->second.digest == Digest::matches) {
        return {lookup.identity, {}, RefusalReason::badSignature, false};
      }
      if (cached->second.digest == Digest::differs) {
        return refusal("the signature was made for a different executable");
      }
    }
  }
  std::shared_ptr<const IdentityCrypto> crypto = lookup.crypto_;
  if (!crypto) {
    IdentityCryptoLoad loaded = loadIdentityCrypto();
    if (!loaded.crypto) {
      return cryptoUnavailable(loaded.error);
    }
    crypto = std::move(loaded.crypto);
  }
  const auto digest = crypto->sha256OfFile(executableFd, maxExecutableSize);
  if (!digest) {
    return refusal("the executable cannot be read in full");
  }
  // The file may have changed while it was hashed; then the stamp no longer names
  // what was hashed and the result must not be remembered under it.
  const auto stampAfter = stampRegularFile(executableFd);
  if (!stampAfter || *stampAfter != key.first) {
    return refusal("the executable changed while it was checked");
  }
  const bool matches = *digest == lookup.statedDigest_;
  {
    const std::lock_guard lock(mutex_);
    const auto cached = cache_.find(key);
    if (cached != cache_.end() && cached->second.identity) {
      cached->second.digest = matches ? Digest::matches : Digest::differs;
    }
  }
  if (!matches) {
    return refusal("the signature was made for a different executable");
  }
  return {lookup.identity, {}, RefusalReason::badSignature, false};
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
  // Results for replaced binaries are never looked up again; starting afresh when full
  // keeps the table bounded without tracking use.
  if (cache_.size() >= cacheCapacity_) {
    cache_.clear();
  }
  if (cacheCapacity_ > 0) {
    cache_.insert_or_assign(key, std::move(entry));
  }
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
