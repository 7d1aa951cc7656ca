#include "agent/identity/code_identity_reader.hpp"

#include "agent/identity/executable_digest.hpp"
#include "agent/identity/signature_reader.hpp"

namespace vantorel::agent::identity {

std::filesystem::path signaturePathFor(const std::filesystem::path& executable) {
  std::filesystem::path signature = executable;
  signature += ".codesign";
  return signature;
}

CodeIdentityReader::CodeIdentityReader(std::shared_ptr<const TrustAnchors> anchors,
                                       std::size_t cacheCapacity)
    : anchors_(std::move(anchors)), cacheCapacity_(cacheCapacity) {}

IdentityResult CodeIdentityReader::read(int executableFd,
                                        const std::filesystem::path& executablePath) {
  const auto executableStamp = stampRegularFile(executableFd);
  if (!executableStamp) {
    return {std::nullopt, "the executable is not a regular file"};
  }
  const platform::UniqueFd signatureFd = openForReading(signaturePathFor(executablePath));
  if (!signatureFd) {
    return {std::nullopt, "no signature beside the executable"};
  }
  const auto signatureStamp = stampRegularFile(signatureFd.get());
  if (!signatureStamp) {
    return {std::nullopt, "the signature is not a regular file"};
  }
  const Key key{*executableStamp, *signatureStamp};
  {
    const std::lock_guard lock(mutex_);
    const auto cached = cache_.find(key);
    if (cached != cache_.end()) {
      return {cached->second, {}};
    }
  }

  const auto der = readRegularFile(signatureFd.get(), maxSignatureSize);
  if (!der) {
    return {std::nullopt, "the signature cannot be read or is larger than " +
                              std::to_string(maxSignatureSize) + " bytes"};
  }
  SignatureCheck check = verifySignature(*der, *anchors_);
  if (!check.signature) {
    return {std::nullopt, std::move(check.error)};
  }
  const auto digest = sha256OfFile(executableFd);
  if (!digest) {
    return {std::nullopt, "the executable cannot be read in full"};
  }
  if (*digest != check.signature->statement.executableSha256) {
    return {std::nullopt, "the signature was made for a different executable"};
  }
  // The file may have changed while it was hashed; then the stamp no longer names
  // what was hashed and the result must not be remembered under it.
  const auto stampAfter = stampRegularFile(executableFd);
  if (!stampAfter || *stampAfter != *executableStamp) {
    return {std::nullopt, "the executable changed while it was checked"};
  }

  VerifiedSignature& signature = *check.signature;
  CodeIdentity identity{std::move(signature.statement.identifier),
                        std::move(signature.statement.entitlements),
                        std::move(signature.leafExtensionOids), signature.anchored};
  {
    const std::lock_guard lock(mutex_);
    // Identities of replaced binaries are never looked up again; starting afresh when
    // full keeps the table bounded without tracking use.
    if (cache_.size() >= cacheCapacity_) {
      cache_.clear();
    }
    if (cacheCapacity_ > 0) {
      cache_.emplace(key, identity);
    }
  }
  return {std::move(identity), {}};
}

IdentityResult CodeIdentityReader::readFile(const std::filesystem::path& executablePath) {
  const platform::UniqueFd fd = openForReading(executablePath);
  if (!fd) {
    return {std::nullopt, "the executable cannot be opened"};
  }
  return read(fd.get(), executablePath);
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
