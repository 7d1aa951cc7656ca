#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/identity/anchor_ownership.hpp"
#include "platform/unique_fd.hpp"

namespace vantorel::agent::identity::linux_backend {

// The installed trust anchors: `<prefix>/share/vantorel-sensors/trust`, where <prefix>
// is the folder above the one holding the running executable (`/proc/self/exe`). The
// build tree has the same layout. Empty when the executable's path cannot be read.
std::filesystem::path defaultTrustFolder();

// A folder of anchors and who may own what is in it; no rule for folders a test
// names itself.
struct TrustFolder {
  std::filesystem::path path;
  std::optional<AnchorOwnership> ownership;
};

// The folders the program reads anchors from: its bundle's own folder (above), owned
// as its prefix is (root only where root owns the prefix, otherwise root or the user
// running the program), and, for anchors an administrator adds,
// /etc/vantorel-sensors/trust, root's only.
std::vector<TrustFolder> programTrustFolders();

// A trust folder, opened once: everything in it is read through this handle, so that
// what was checked is what is read, whatever happens to the path meanwhile.
struct OpenedTrustFolder {
  // Open on the folder; invalid when it is missing or not trusted.
  platform::UniqueFd fd;
  // Why it is not trusted, naming the folder at fault; empty when it is, or is missing.
  std::string problem;
};

// Opens `folder` under `ownership`:
//  - root only (a prefix root owns, /etc): the path is walked from / one folder at a
//    time without following symbolic links, and every folder on it must be root's and
//    writable by nobody else; above the trust folder, a root-owned sticky folder such
//    as /tmp counts as safe too (nobody else can replace what root owns in it);
//  - root or a user (the user's own prefix): the folder itself, symbolic links
//    followed, must be root's or the user's and writable by no group or others;
//  - no rule: just opened.
// The checks are made on the opened folders (fstat), never on a path looked up again.
OpenedTrustFolder openTrustFolder(const std::filesystem::path& folder,
                                  const std::optional<AnchorOwnership>& ownership);

// One `*.pem` file of an opened trust folder: its text, or why it was not read.
struct AnchorFile {
  std::string name;
  std::optional<std::string> text;
  std::string problem;
};

struct AnchorFiles {
  // In name order, at most `maxFiles`.
  std::vector<AnchorFile> files;
  // More than `maxFiles` were there.
  bool truncated = false;
};

// Reads the regular `*.pem` files directly in the folder open on `folderFd`, each
// opened relative to it and checked on the open file: a regular file (symbolic links
// are not followed under a rule), of at most `maxSize` bytes, owned as `ownership`
// says.
AnchorFiles readAnchorFiles(int folderFd, const std::optional<AnchorOwnership>& ownership,
                            std::size_t maxFiles, std::size_t maxSize);

}  // namespace vantorel::agent::identity::linux_backend
