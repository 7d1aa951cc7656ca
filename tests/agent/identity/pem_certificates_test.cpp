// Reading the trust anchors' PEM text without libcrypto: the same certificates as
// OpenSSL's own reader finds, and nothing from blocks that are not whole certificates.

#include "agent/identity/pem_certificates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "agent/identity/openssl_identity_crypto.hpp"
#include "test_authority.hpp"

namespace vantorel::agent::identity {
namespace {

using testing::makeTestAuthority;
using testing::readText;
using testing::TempDir;

// The search resumes behind the inserted text, so a replacement that contains the searched text
// ends: with "\n" to "\r\n" the new "\n" is not found again. The searched text must not be empty,
// since that would match at every position.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Keeps only the texts of the generated files, read once for the suite; the tests build their
// variants from copies and leave these strings as they are.
class PemCertificates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto authority = makeTestAuthority(dir_->path() / "ca", "Pem");
    ca_ = new std::string(readText(authority.caPem()));
    intermediate_ = new std::string(readText(authority.file("intermediate.pem")));
    key_ = new std::string(readText(authority.file("leaf.key")));
  }
  static void TearDownTestSuite() {
    delete ca_;
    delete intermediate_;
    delete key_;
    delete dir_;
  }
  static inline TempDir* dir_ = nullptr;
  static inline std::string* ca_ = nullptr;
  static inline std::string* intermediate_ = nullptr;
  static inline std::string* key_ = nullptr;
};

TEST_F(PemCertificates, FindsWhatOpenSslFinds) {
  // The private key between the certificates makes the reader pass over a complete block of
  // another kind and still find the one after it. The order of the results counts too.
  const std::string bundle = "A bundle, with words before the first block\n" + *ca_ + *key_ +
                             "and between\n" + *intermediate_;
  const auto found = certificatesInPem(bundle);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found, OpenSslIdentityCrypto().certificatesInPem(bundle));
  EXPECT_EQ(certificatesInPem(replaced(*ca_, "\n", "\r\n")), certificatesInPem(*ca_))
      << "CRLF line ends";
  EXPECT_EQ(certificatesInPem(replaced(*ca_, "CERTIFICATE", "X509 CERTIFICATE")),
            certificatesInPem(*ca_))
      << "the older label";
}

TEST_F(PemCertificates, SkipsWhatIsNotAWholeCertificate) {
  const std::string& ca = *ca_;
  const auto body = ca.find('\n') + 1;
  // Two characters before the END line is the last base64 character, past the newline; the newline
  // found from there backwards ends the line before, so one further is the start of the last
  // base64 line.
  const auto lastLine = ca.rfind('\n', ca.rfind("-----END") - 2) + 1;
  // Stepping back 65 covers a full line of 64 characters and its newline. Dropping it leaves valid
  // base64 but fewer bytes than the DER length promises; "AAAA" adds three bytes too many, in
  // front of the last line.
  const struct {
    const char* what;
    std::string pem;
  } cases[] = {
      {"no block at all", "no certificate"},
      {"a private key only", *key_},
      {"a line missing", ca.substr(0, lastLine - 65) + ca.substr(lastLine)},
      {"not base64", ca.substr(0, body) + "!" + ca.substr(body + 1)},
      {"unclosed", ca.substr(0, ca.find("-----END"))},
      {"other block's end", replaced(ca, "END CERTIFICATE", "END PRIVATE KEY")},
      {"with headers", ca.substr(0, body) + "Proc-Type: 4,ENCRYPTED\n\n" + ca.substr(body)},
      {"trailing bytes", ca.substr(0, lastLine) + "AAAA" + ca.substr(lastLine)},
      {"another kind", replaced(ca, "CERTIFICATE", "CERTIFICATE REQUEST")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(certificatesInPem(c.pem).empty()) << c.what;
  }
  EXPECT_EQ(certificatesInPem("-----BEGIN CERTIFICATE-----\n" + *intermediate_).size(), 1U)
      << "an unclosed block does not swallow the next one";
}

}  // namespace
}  // namespace vantorel::agent::identity
