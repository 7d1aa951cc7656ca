#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent/identity/signature_writer.hpp"
#include "agent/identity/signing_statement.hpp"

namespace vantorel::agent::identity {

// The statement for an executable with the given digest and size: its identifier, and
// the entitlements "com.apple.application-identifier" = "<team>.<identifier>" and
// "com.apple.developer.team-identifier" = "<team>".
SigningStatement statementFor(std::string_view identifier, std::string_view team,
                              const Sha256Digest& executableSha256, std::uint64_t executableSize);

// Why an identifier or team cannot be signed for, or empty when it can. Identifiers
// are reverse-DNS names of letters, digits, '.', '-' and '_' (at most 255 bytes);
// teams are 1 to 32 letters and digits.
std::string checkIdentifier(std::string_view identifier);
std::string checkTeam(std::string_view team);

// Hashes `executable` and writes `<executable>.codesign` for it, replacing any earlier
// signature in one step (a reader sees the old file or the new one, never a part).
// Returns an error message, or empty on success.
std::string signExecutable(const std::filesystem::path& executable, std::string_view identifier,
                           std::string_view team, const SigningCredentials& credentials);

}  // namespace vantorel::agent::identity
