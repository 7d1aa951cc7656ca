#include "agent/identity/trust_anchors.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "agent/identity/bounded_file.hpp"

namespace vantorel::agent::identity {

TrustAnchors::TrustAnchors() : store_(X509_STORE_new()) {
  if (!store_) {
    throw std::runtime_error("out of memory creating a certificate store");
  }
}

TrustAnchors TrustAnchors::load(const std::filesystem::path& folder) {
  TrustAnchors anchors;
  anchors.loadFolder(folder);
  return anchors;
}

void TrustAnchors::loadFolder(const std::filesystem::path& folder) {
  TrustAnchors& anchors = *this;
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
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    return 0;
  }
  std::size_t added = 0;
  while (true) {
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      break;
    }
    // X509_STORE_add_cert takes its own reference.
    if (X509_STORE_add_cert(store_.get(), cert.get()) == 1) {
      ++added;
    }
  }
  // The loop ends on the "no start line" error at the end of the text; drop it so it
  // does not surface in an unrelated later OpenSSL call.
  ERR_clear_error();
  count_ += added;
  return added;
}

}  // namespace vantorel::agent::identity
