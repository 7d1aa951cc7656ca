/*
 * Gathers anchor certificates from folders or PEM text into one growing list, with a parallel list
 * of readable problems. The folder helpers open and read the files, and each text then goes
 * through addPem. A bad file adds a problem and the rest are still read.
 */
#include "agent/identity/trust_anchors.hpp"

#include "agent/identity/linux/trust_folder.hpp"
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
  const linux_backend::OpenedTrustFolder opened = linux_backend::openTrustFolder(folder, ownership);
  if (!opened.problem.empty()) {
    problems_.push_back(opened.problem);
  }
  // Tested apart from the problem: a folder that gives neither a handle nor a problem adds
  // nothing, silently.
  if (!opened.fd) {
    return;
  }
  const linux_backend::AnchorFiles read =
      linux_backend::readAnchorFiles(opened.fd.get(), ownership, maxAnchorFiles, maxAnchorFileSize);
  if (read.truncated) {
    problems_.push_back(folder.string() + ": more than " + std::to_string(maxAnchorFiles) +
                        " files; only the first are read");
  }
  for (const auto& file : read.files) {
    const std::string path = (folder / file.name).string();
    if (!file.text) {
      problems_.push_back(path + ": " + file.problem);
    } else if (addPem(*file.text) == 0) {
      problems_.push_back(path + ": no certificate in it");
    }
  }
}

// Appends without looking for duplicates. Oversized text gives 0, just like text without
// certificates, and no problem is recorded here; loadFolder does that for its files.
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
