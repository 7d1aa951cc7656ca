#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantorel::agent::identity {

// Who may own the trust folders and anchor files of one installation. In a prefix that
// root owns (/usr, /opt/...), only root; in a user's own prefix (~/.local, a build
// tree), root or that user.
struct AnchorOwnership {
  bool rootOnly = true;
  uid_t user = 0;
};

// The rule for an installation whose prefix folder is owned by `prefixOwner`, run by
// `user`.
AnchorOwnership ownershipForPrefix(uid_t prefixOwner, uid_t user);

// Why a trust folder or anchor file with this owner and mode is not to be trusted:
// someone other than the allowed owners could change it (another owner, or write
// permission for its group or for others), as sshd's strict modes judge key files.
// Absent when it may be trusted.
std::optional<std::string> untrustedOwnership(uid_t owner, mode_t mode,
                                              const AnchorOwnership& rule);

}  // namespace vantorel::agent::identity
