#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::agent::identity {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Limits on a statement; a statement beyond them is not read.
inline constexpr std::size_t maxStatementSize = std::size_t{64} * 1024;
inline constexpr std::size_t maxIdentifierLength = 255;
inline constexpr std::size_t maxEntitlements = 64;
inline constexpr std::size_t maxEntitlementKeyLength = 255;
inline constexpr std::size_t maxEntitlementValueLength = 4096;
// The largest size a statement may give; well beyond any executable that is hashed.
inline constexpr std::uint64_t maxStatedExecutableSize = std::uint64_t{1} << 40;

// The entitlement that names the client's application, "<team>.<identifier>".
inline constexpr std::string_view applicationIdentifierEntitlement =
    "com.apple.application-identifier";
// The entitlement that names the signing team.
inline constexpr std::string_view teamIdentifierEntitlement = "com.apple.developer.team-identifier";

// What the signer of a client executable states about it; the signed content of the
// `<executable>.codesign` file. Its wire form is one compact JSON object with sorted
// members:
//
//   {"entitlements":{"com.apple.application-identifier":"TEAM.ID",...},
//    "executableSha256":"<64 lower-case hex digits>",
//    "executableSize":<bytes>,
//    "format":2,
//    "identifier":"ID"}
//
// "format" is 2; "identifier" is a non-empty text without control characters; every
// entitlement value is a text; "executableSize" is the executable's length in bytes, at
// most maxStatedExecutableSize. No other member is allowed, so everything signed is
// understood by the reader. The size lets a reader turn away a file of another length
// with one fstat instead of hashing it: format 1 had no size and is no longer read (its
// programs must be signed again).
struct SigningStatement {
  std::string identifier;
  Sha256Digest executableSha256{};
  std::uint64_t executableSize = 0;
  std::map<std::string, std::string> entitlements;

  friend bool operator==(const SigningStatement&, const SigningStatement&) = default;
};

// The JSON form above. Does not check the limits; decodeStatement does.
std::string encodeStatement(const SigningStatement& statement);

// The statement in `bytes`, or absent when they are not exactly the form above or
// exceed a limit.
std::optional<SigningStatement> decodeStatement(std::string_view bytes);

// Whether `bytes` is a well-formed statement of format 1, which gave no size: then the
// program was signed by an older tool and must be signed again.
bool isFormatOneStatement(std::string_view bytes);

// Lower-case hex of a digest, and back (absent unless exactly 64 hex digits).
std::string toHex(const Sha256Digest& digest);
std::optional<Sha256Digest> digestFromHex(std::string_view hex);

}  // namespace vantorel::agent::identity
