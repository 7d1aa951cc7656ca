/*
 * Derives the signature file's path from the executable's.
 */
#include "agent/identity/code_identity_reader.hpp"

namespace vantorel::agent::identity {

std::filesystem::path signaturePathFor(const std::filesystem::path& executable) {
  std::filesystem::path signature = executable;
  // += adds no separator and keeps any extension: app.bin becomes app.bin.codesign.
  signature += ".codesign";
  return signature;
}

}  // namespace vantorel::agent::identity
