#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/identity/openssl_handles.hpp"

namespace vantorel::agent::identity {

// Limits on the trust folder; files beyond them are skipped and reported.
inline constexpr std::size_t maxAnchorFileSize = std::size_t{1024} * 1024;
inline constexpr std::size_t maxAnchorFiles = 256;

// The certificates a client's signature must chain to ("anchor apple generic"): every
// certificate in the `*.pem` files of one folder, read once. Safe to share between
// threads once loaded; OpenSSL locks the store internally.
class TrustAnchors {
 public:
  // No anchors at all: every chain is unanchored.
  TrustAnchors();

  // Reads every regular `*.pem` file directly in `folder` (no subfolders), in name
  // order. A missing folder gives no anchors; unreadable or malformed files are
  // skipped and named in problems().
  static TrustAnchors load(const std::filesystem::path& folder);

  // Adds the anchors of one more folder in the same way.
  void loadFolder(const std::filesystem::path& folder);

  // Adds the certificates of PEM text; returns how many were added.
  std::size_t addPem(std::string_view pem);

  std::size_t size() const { return count_; }
  const std::vector<std::string>& problems() const { return problems_; }
  X509_STORE* store() const { return store_.get(); }

 private:
  X509StorePtr store_;
  std::size_t count_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace vantorel::agent::identity
