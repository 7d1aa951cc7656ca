/*
 * Derives an ownership rule from the owner of the installation prefix and judges an owner and mode
 * against it.
 */
#include "agent/identity/anchor_ownership.hpp"

#include <sys/stat.h>

namespace vantorel::agent::identity {

AnchorOwnership ownershipForPrefix(uid_t prefixOwner, uid_t user) {
  if (prefixOwner == 0) {
    return {true, 0};
  }
  return {false, user};
}

std::optional<std::string> untrustedOwnership(uid_t owner, mode_t mode,
                                              const AnchorOwnership& rule) {
  // Uid 0 passes under either rule; uid 1000 passes only if rootOnly is false and the rule's user
  // is 1000.
  if (owner != 0 && (rule.rootOnly || owner != rule.user)) {
    return "owned by uid " + std::to_string(owner) +
           (rule.rootOnly ? ", not root" : ", neither root nor uid " + std::to_string(rule.user));
  }
  if ((mode & S_IWOTH) != 0) {
    return std::string("writable by every user");
  }
  if ((mode & S_IWGRP) != 0) {
    return std::string("writable by its group");
  }
  return std::nullopt;
}

}  // namespace vantorel::agent::identity
