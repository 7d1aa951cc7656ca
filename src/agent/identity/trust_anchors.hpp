#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/identity/anchor_ownership.hpp"

namespace vantorel::agent::identity {

// Limits on the trust folder; files beyond them are skipped and reported.
inline constexpr std::size_t maxAnchorFileSize = std::size_t{1024} * 1024;
inline constexpr std::size_t maxAnchorFiles = 256;

// The certificates a client's signature must chain to ("anchor apple generic"): every
// certificate in the `*.pem` files of one folder, read once and kept as DER, so that
// they outlive the cryptography that checks chains against them. Safe to share between
// threads once loaded.
class TrustAnchors {
 public:
  // No anchors at all: every chain is unanchored.
  TrustAnchors();

  // Reads every regular `*.pem` file directly in `folder` (no subfolders), in name
  // order. A missing folder gives no anchors; unreadable or malformed files are
  // skipped and named in problems().
  static TrustAnchors load(const std::filesystem::path& folder);

  // Adds the anchors of one more folder in the same way, opening it once and reading
  // every file through that handle (see linux_backend::openTrustFolder). With an
  // ownership rule, a folder (in a root-owned prefix: any folder from / down to it) or
  // file that someone else than its allowed owners could change is skipped and named
  // in problems(), and anchor files that are symbolic links are not followed.
  void loadFolder(const std::filesystem::path& folder,
                  const std::optional<AnchorOwnership>& ownership = std::nullopt);

  // Adds the certificates of PEM text; returns how many were added.
  std::size_t addPem(std::string_view pem);

  std::size_t size() const { return certificates_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }
  // The anchors' certificates, DER-encoded, in the order they were read.
  const std::vector<std::string>& certificates() const { return certificates_; }

 private:
  std::vector<std::string> certificates_;
  std::vector<std::string> problems_;
};

}  // namespace vantorel::agent::identity
