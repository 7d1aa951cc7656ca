// The identity module as the programs load it: from the build tree's module folder
// beside this test's own folder, held while anything holds it, unloaded by the last
// holder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "agent/identity/identity_crypto.hpp"
#include "agent/identity/signing_statement.hpp"

namespace vantorel::agent::identity {
namespace {

// Searches the process's own memory map for the module's file name, so the answer reflects what
// the dynamic loader has mapped at this moment, whatever folder the file lies in.
bool moduleMapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  return text.find("vantorel-sensors-identity.so") != std::string::npos;
}

TEST(IdentityModule, IsMappedWhileHeldAndUnloadedByTheLastHolder) {
  // Needs a process in which nothing holds the module yet; a holder left over from an earlier test
  // would fail here.
  ASSERT_FALSE(moduleMapped());
  IdentityCryptoLoad first = loadIdentityCrypto();
  ASSERT_TRUE(first.crypto) << first.error;
  IdentityCryptoLoad second = loadIdentityCrypto();
  ASSERT_TRUE(second.crypto) << second.error;
  EXPECT_EQ(first.crypto.get(), second.crypto.get()) << "one load for both";
  EXPECT_TRUE(moduleMapped());
  // Drops one of the two holders. The module must stay until the second goes, and must be unmapped
  // by the time that later reset returns.
  first.crypto.reset();
  EXPECT_TRUE(moduleMapped()) << "still held";
  second.crypto.reset();
  EXPECT_FALSE(moduleMapped());

  // And loads again for the next holder, with its state made afresh.
  const IdentityCryptoLoad again = loadIdentityCrypto();
  ASSERT_TRUE(again.crypto) << again.error;
  EXPECT_TRUE(moduleMapped());
}

TEST(IdentityModule, ReadsCertificatesAndHashesFilesAcrossReloads) {
  std::ifstream anchor(std::string(VANTOREL_BUILD_SHARE_DIR) + "/trust/build-authority.pem");
  const std::string pem{std::istreambuf_iterator<char>(anchor), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(pem.empty());
  const auto file = std::filesystem::temp_directory_path() /
                    ("vantorel-identity-module-" + std::to_string(::getpid()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for hashing.
  std::ofstream(file) << "abc";
  const Sha256Digest abc{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                         0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                         0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  // The loaded object lives for one pass, so its release at the end of the body makes the next
  // pass load the module again.
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    const IdentityCryptoLoad crypto = loadIdentityCrypto();
    ASSERT_TRUE(crypto.crypto) << crypto.error;
    EXPECT_EQ(crypto.crypto->certificatesInPem(pem).size(), 1U);
    EXPECT_TRUE(crypto.crypto->certificatesInPem("no certificate").empty());
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(crypto.crypto->sha256OfFile(fd, 1024), abc);
    // The descriptor is not rewound between the two calls, so the limit of 2 must be held against
    // the file's 3 bytes wherever the first call left the offset.
    EXPECT_FALSE(crypto.crypto->sha256OfFile(fd, 2)) << "past the limit";
    ::close(fd);
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace vantorel::agent::identity
