/*
 * Reads the PEM inputs into memory, loads the identity code and lets it sign the executable. A
 * failure at one of these stages ends the command with status 1, and the signature's path is
 * printed last, so a path on the output means that signing reported no error.
 */
#include "ctl/sign_command.hpp"

#include <ostream>

#include "agent/identity/bounded_file.hpp"
#include "agent/identity/code_identity_reader.hpp"
#include "agent/identity/identity_crypto.hpp"

namespace vantorel::ctl {
namespace {

namespace identity = agent::identity;

// Certificates and keys are small; anything larger is not what was meant.
constexpr std::size_t maxPemSize = std::size_t{1024} * 1024;

std::optional<std::string> readPem(const std::filesystem::path& path, std::ostream& err) {
  auto text = identity::readRegularFile(path, maxPemSize);
  if (!text) {
    err << "vantorel-sensorsctl sign: " << path.string()
        << ": cannot read it (a regular file of at most 1 MiB is expected)\n";
  }
  return text;
}

}  // namespace

int runSign(const SignOptions& options, std::ostream& out, std::ostream& err) {
  // The inputs are all read before the results are tested, so one run names each file that cannot
  // be read.
  const auto certificate = readPem(options.certificate, err);
  const auto key = readPem(options.key, err);
  // Without the option the chain is empty but present; nullopt is left to mean a chain that was
  // named and could not be read.
  const auto chain = options.chain ? readPem(*options.chain, err) : std::optional<std::string>("");
  if (!certificate || !key || !chain) {
    return 1;
  }
  const identity::IdentityCryptoLoad crypto = identity::loadIdentityCrypto();
  if (!crypto.crypto) {
    err << "vantorel-sensorsctl sign: the identity code cannot be loaded: " << crypto.error << '\n';
    return 1;
  }
  // The result is the text of the error, empty on success.
  const std::string error = crypto.crypto->signExecutable(
      {options.executable, options.identifier, options.team, *certificate, *key, *chain});
  if (!error.empty()) {
    err << "vantorel-sensorsctl sign: " << error << '\n';
    return 1;
  }
  out << identity::signaturePathFor(options.executable).string() << '\n';
  return 0;
}

}  // namespace vantorel::ctl
