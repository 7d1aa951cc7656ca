/*
 * Gives the identity tests real files to work on: temporary folders, certificate authorities made
 * by a script, and signed executables. An authority is only a folder path, and its leaves are read
 * from disk each time credentials are asked for. Most setup errors are recorded as failures of the
 * running test, which then carries on, but a temporary folder that cannot be made throws.
 */
#include "test_authority.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "agent/identity/executable_signing.hpp"

namespace vantorel::agent::identity::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-id-XXXXXX").string();
  // mkdtemp writes the final name over the six X's, so the pattern must be a writable string. It
  // creates the folder with mode 0700, which is widened below.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
  // Other users run clients from here in some tests.
  std::filesystem::permissions(
      path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
}

TempDir::~TempDir() {
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readText(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

SigningCredentials TestAuthority::credentials(std::string_view leaf) const {
  const std::string chain = leaf == "chained-leaf" ? readText(file("intermediate.pem")) : "";
  LoadedCredentials loaded =
      loadSigningCredentials(readText(file(std::string(leaf) + ".pem")),
                             readText(file(std::string(leaf) + ".key")), chain);
  // The failure does not stop the test; the caller gets empty credentials.
  if (!loaded.credentials) {
    ADD_FAILURE() << "loading " << leaf << ": " << loaded.error;
    return {};
  }
  return std::move(*loaded.credentials);
}

TestAuthority makeTestAuthority(const std::filesystem::path& folder, std::string_view name) {
  // The single quotes keep a name with spaces, such as "Trust folder", as one argument. Neither
  // the name nor the folder may contain a single quote. The script's error text is discarded, so a
  // failure shows only the command.
  const std::string command = std::string("'") + VANTOREL_SOURCE_DIR +
                              "/scripts/make-test-ca' --name '" + std::string(name) + "' '" +
                              folder.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return TestAuthority{folder};
}

void copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) {
  // copy_file brings the source's mode along, so the mode is then set outright.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(
      to, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
              std::filesystem::perms::others_exec);
}

void sign(const std::filesystem::path& executable, std::string_view identifier,
          std::string_view team, const SigningCredentials& credentials) {
  // The signer reports success as an empty string.
  const std::string error = signExecutable(executable, identifier, team, credentials);
  EXPECT_EQ(error, "") << executable;
}

}  // namespace vantorel::agent::identity::testing
