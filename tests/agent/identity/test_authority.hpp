#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/identity/signature_writer.hpp"

namespace vantorel::agent::identity::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The certificates and keys that scripts/make-test-ca writes into one folder.
struct TestAuthority {
  std::filesystem::path folder;

  std::filesystem::path file(std::string_view name) const { return folder / name; }
  std::filesystem::path caPem() const { return file("ca.pem"); }

  // Credentials of one of the script's leaves: "leaf", "leaf-unmarked", "chained-leaf".
  // The chained leaf comes with the intermediate as its chain.
  SigningCredentials credentials(std::string_view leaf) const;
};

// Runs scripts/make-test-ca into `folder`; fails the calling test on error.
TestAuthority makeTestAuthority(const std::filesystem::path& folder, std::string_view name);

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, std::string_view text);

// Copies `from` to `to` as an executable file (mode 0755).
void copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to);

// Signs `executable` with the library's signer; fails the calling test on error.
void sign(const std::filesystem::path& executable, std::string_view identifier,
          std::string_view team, const SigningCredentials& credentials);

}  // namespace vantorel::agent::identity::testing
