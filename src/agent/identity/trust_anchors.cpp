#include "agent/identity/trust_anchors.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "agent/identity/bounded_file.hpp"
#include "agent/identity/pem_certificates.hpp"

namespace vantorel::agent::identity {

TrustAnchors::TrustAnchors() = default;

TrustAnchors TrustAnchors::load(const std::filesystem::path& folder) {
  TrustAnchors anchors;
  anchors.loadFolder(folder);
  return anchors;
}

void TrustAnchors::loadFolder(const std::filesystem::path& folder,
                              const std::optional<AnchorOwnership>& ownership) {
  TrustAnchors& anchors = *this;
  // Whether `path` (followed, like the reads below) may be trusted; says why not.
  const auto trusted = [&](const std::filesystem::path& path) {
    if (!ownership) {
      return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return true;  // missing: nothing is read from it either
    }
    if (const auto why = untrustedOwnership(info.st_uid, info.st_mode, *ownership)) {
      anchors.problems_.push_back(path.string() + ": " + *why + "; not trusted");
      return false;
    }
    return true;
  };
  if (!trusted(folder)) {
    return;
  }
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".pem") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.size() > maxAnchorFiles) {
    anchors.problems_.push_back("more than " + std::to_string(maxAnchorFiles) +
                                " files; only the first are read");
    files.resize(maxAnchorFiles);
  }
  for (const auto& file : files) {
    if (!trusted(file)) {
      continue;
    }
    const auto text = readRegularFile(file, maxAnchorFileSize);
    if (!text) {
      anchors.problems_.push_back(file.string() + ": not a readable regular file of at most " +
                                  std::to_string(maxAnchorFileSize) + " bytes");
      continue;
    }
    if (anchors.addPem(*text) == 0) {
      anchors.problems_.push_back(file.string() + ": no certificate in it");
    }
  }
}

std::size_t TrustAnchors::addPem(std::string_view pem) {
  if (pem.size() > maxAnchorFileSize) {
    return 0;
  }
  std::vector<std::string> found = certificatesInPem(pem);
  for (auto& certificate : found) {
    certificates_.push_back(std::move(certificate));
  }
  return found.size();
}

}  // namespace vantorel::agent::identity
