#pragma once

#include <cstdint>
#include <optional>

#include "agent/identity/signing_statement.hpp"

namespace vantorel::agent::identity {

// Largest executable that is hashed; a larger client is refused rather than tying up
// the agent.
inline constexpr std::uint64_t maxExecutableSize = std::uint64_t{1} << 30;

// SHA-256 of the whole regular file open on `fd`, read from offset 0 (the descriptor's
// own offset is left alone). Absent on a read error, for anything but a regular file,
// or past `limit` bytes.
std::optional<Sha256Digest> sha256OfFile(int fd, std::uint64_t limit = maxExecutableSize);

// SHA-256 of bytes in memory.
Sha256Digest sha256Of(std::string_view bytes);

}  // namespace vantorel::agent::identity
