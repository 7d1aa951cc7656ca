#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace vantorel::ctl {

struct SignOptions {
  std::string identifier;
  std::string team;
  std::filesystem::path certificate;           // PEM leaf certificate
  std::filesystem::path key;                   // PEM private key of the leaf, unencrypted
  std::optional<std::filesystem::path> chain;  // PEM intermediates, leaf's issuer first
  std::filesystem::path executable;
};

// `sign`: writes EXECUTABLE.codesign, stating the identifier, the executable's SHA-256
// and the entitlement "com.apple.application-identifier" = TEAM.ID, signed with the
// leaf. Returns the exit status: 0 (and the signature's path on `out`), or 1 with a
// message on `err`.
int runSign(const SignOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vantorel::ctl
