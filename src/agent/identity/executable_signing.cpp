/*
 * Makes signatures for executables and checks the names that go into them. signExecutable() runs
 * the whole path: it validates both names, stamps and hashes the file through one descriptor,
 * builds the statement, has it signed, and puts the result beside the executable by writing a
 * temporary file and renaming it. Failures come back as text, success as an empty string.
 */
#include "agent/identity/executable_signing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agent/identity/bounded_file.hpp"
#include "agent/identity/code_identity_reader.hpp"
#include "agent/identity/executable_digest.hpp"

namespace vantorel::agent::identity {
namespace {

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads errno, so it must run before cleanup such as unlink(), which may overwrite it.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

SigningStatement statementFor(std::string_view identifier, std::string_view team,
                              const Sha256Digest& executableSha256, std::uint64_t executableSize) {
  SigningStatement statement;
  statement.identifier = std::string(identifier);
  statement.executableSha256 = executableSha256;
  statement.executableSize = executableSize;
  // Team AB12 and identifier org.sample.tool give AB12.org.sample.tool. As checkTeam() allows no
  // dot, the first dot marks where the team ends.
  statement.entitlements.emplace(applicationIdentifierEntitlement,
                                 std::string(team) + "." + std::string(identifier));
  statement.entitlements.emplace(teamIdentifierEntitlement, std::string(team));
  return statement;
}

std::string checkIdentifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > maxIdentifierLength) {
    return "the identifier must be 1 to " + std::to_string(maxIdentifierLength) + " bytes long";
  }
  for (const char c : identifier) {
    if (!isAsciiAlnum(c) && c != '.' && c != '-' && c != '_') {
      return "the identifier may hold only letters, digits, '.', '-' and '_'";
    }
  }
  return {};
}

std::string checkTeam(std::string_view team) {
  if (team.empty() || team.size() > 32) {
    return "the team identifier must be 1 to 32 characters long";
  }
  for (const char c : team) {
    if (!isAsciiAlnum(c)) {
      return "the team identifier may hold only letters and digits";
    }
  }
  return {};
}

std::string signExecutable(const std::filesystem::path& executable, std::string_view identifier,
                           std::string_view team, const SigningCredentials& credentials) {
  if (auto problem = checkIdentifier(identifier); !problem.empty()) {
    return problem;
  }
  if (auto problem = checkTeam(team); !problem.empty()) {
    return problem;
  }
  const platform::UniqueFd input = openForReading(executable);
  if (!input) {
    return systemError(executable.string());
  }
  const auto before = stampRegularFile(input.get());
  const auto digest = sha256OfFile(input.get());
  if (!before || !digest) {
    return executable.string() + ": not a regular file that can be read in full";
  }
  // The size signed must be that of the bytes hashed.
  if (stampRegularFile(input.get()) != before) {
    return executable.string() + ": changed while it was being signed";
  }
  // The size comes from the stamp found equal before and after hashing, so it belongs to the same
  // content as the digest.
  const SignatureOutput signature = signStatement(
      statementFor(identifier, team, *digest, static_cast<std::uint64_t>(before->size)),
      credentials);
  if (!signature.der) {
    return signature.error;
  }

  const std::filesystem::path target = signaturePathFor(executable);
  // Placed in the target's own directory, because rename() replaces a file in one step only within
  // one file system.
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return systemError(temporary);
  }
  platform::UniqueFd output(fd);
  // mkstemp() creates the file for its owner alone, so the mode is widened to let other users read
  // the signature. fsync() comes before the rename, so that after a crash the final name does not
  // lead to content that never reached the disk.
  const bool written = ::fchmod(output.get(), 0644) == 0 &&
                       writeAll(output.get(), *signature.der) && ::fsync(output.get()) == 0;
  if (!written) {
    std::string error = systemError(temporary);
    ::unlink(temporary.c_str());
    return error;
  }
  output.reset();
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    std::string error = systemError(target.string());
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace vantorel::agent::identity
