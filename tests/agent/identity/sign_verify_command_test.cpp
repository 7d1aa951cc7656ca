/*
 * Runs the sign and verify commands in process against a small text file used as the client, and
 * checks their exit codes and printed text. Signatures are made with files from one of two test
 * authorities and then verified against a trust folder that holds the CA certificate of just one
 * of them. The authorities and the trust folder are built once for the suite, while the client
 * file and its signature belong to a single test. Both commands write to the same two streams, so
 * a test must look at one command's text before it runs the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ctl/sign_command.hpp"
#include "ctl/verify_command.hpp"
#include "test_authority.hpp"

namespace vantorel::ctl {
namespace {

using agent::identity::testing::makeTestAuthority;
using agent::identity::testing::TempDir;
using agent::identity::testing::TestAuthority;
using agent::identity::testing::writeText;
using ::testing::HasSubstr;
using ::testing::Not;

class SignVerifyCommandTest : public ::testing::Test {
 protected:
  // Making an authority runs a script through the shell, so both are made once and shared. The
  // temporary folder comes first because everything else is written inside it.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    trusted_ = new TestAuthority(makeTestAuthority(dir_->path() / "trusted", "Trusted"));
    stranger_ = new TestAuthority(makeTestAuthority(dir_->path() / "stranger", "Stranger"));
    std::filesystem::create_directories(dir_->path() / "trust");
    // Only this CA is copied in. The stranger's stays out, which is what makes its signatures
    // unanchored.
    std::filesystem::copy_file(trusted_->caPem(), dir_->path() / "trust" / "trusted.pem");
  }
  static void TearDownTestSuite() {
    // The authorities hold only paths. It is deleting dir_ that removes their files from disk.
    delete trusted_;
    delete stranger_;
    delete dir_;
  }

  // GoogleTest builds a new fixture object for each test, so work_ is a new folder and no
  // signature from an earlier test lies beside the client.
  void SetUp() override {
    executable_ = work_.path() / "client";
    writeText(executable_, "client program");
  }

  // The leaf name picks a matching pair: "leaf" gives leaf.pem and leaf.key. No chain is set here;
  // a test that needs one adds it.
  SignOptions options(const TestAuthority& authority, const std::string& leaf,
                      const std::string& identifier = "com.dostrevel.vantorel.menubar") const {
    SignOptions result;
    result.identifier = identifier;
    result.team = "5KD2WX7TMR";
    result.certificate = authority.file(leaf + ".pem");
    result.key = authority.file(leaf + ".key");
    result.executable = executable_;
    return result;
  }

  int sign(const SignOptions& signOptions) {
    // Without emptying the streams, text left by an earlier command could satisfy a later
    // substring check.
    out_.str("");
    err_.str("");
    return runSign(signOptions, out_, err_);
  }

  int verify() {
    out_.str("");
    err_.str("");
    return runVerify(executable_, dir_->path() / "trust", out_, err_);
  }

  static TempDir* dir_;
  static TestAuthority* trusted_;
  static TestAuthority* stranger_;
  TempDir work_;
  std::filesystem::path executable_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TempDir* SignVerifyCommandTest::dir_ = nullptr;
TestAuthority* SignVerifyCommandTest::trusted_ = nullptr;
TestAuthority* SignVerifyCommandTest::stranger_ = nullptr;

TEST_F(SignVerifyCommandTest, SignedClientShowsItsIdentityAndService) {
  ASSERT_EQ(sign(options(*trusted_, "leaf")), 0) << err_.str();
  // Exact comparison: on success the command prints the signature's path and nothing else.
  EXPECT_EQ(out_.str(), executable_.string() + ".codesign\n");

  EXPECT_EQ(verify(), 0) << err_.str();
  const std::string shown = out_.str();
  EXPECT_THAT(shown, HasSubstr("identifier: com.dostrevel.vantorel.menubar\n"));
  EXPECT_THAT(shown, HasSubstr("  com.apple.application-identifier = "
                               "5KD2WX7TMR.com.dostrevel.vantorel.menubar\n"));
  EXPECT_THAT(shown, HasSubstr("  1.2.840.113635.100.6.1.9\n"));
  EXPECT_THAT(shown, HasSubstr("anchored: yes"));
  // One service refuses this client and the other admits it, yet verify returned 0, so one
  // admitting service is enough. The ": " after the name keeps "sensors" from matching the
  // "sensors.widgets" line.
  EXPECT_THAT(shown, HasSubstr("  5KD2WX7TMR.com.dostrevel.vantorel.sensors: no\n"));
  EXPECT_THAT(shown, HasSubstr("  5KD2WX7TMR.com.dostrevel.vantorel.sensors.widgets: yes\n"));
}

TEST_F(SignVerifyCommandTest, ChainGoesIntoTheSignature) {
  SignOptions chained = options(*trusted_, "chained-leaf", "com.dostrevel.vantorel");
  // The trust folder holds only the CA, so the intermediate has to reach the verifier inside the
  // signature.
  chained.chain = trusted_->file("intermediate.pem");
  ASSERT_EQ(sign(chained), 0) << err_.str();
  EXPECT_EQ(verify(), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("  5KD2WX7TMR.com.dostrevel.vantorel.sensors: yes\n"));
}

// Each case breaks one condition and keeps the other: a good leaf under a foreign CA, then an
// unmarked leaf under the trusted CA. Either one is enough for exit code 1.
TEST_F(SignVerifyCommandTest, UnanchoredOrUnmarkedSignaturesAdmitNowhere) {
  struct Case {
    const char* name;
    const TestAuthority* authority;
    const char* leaf;
    const char* anchored;
  };
  const Case cases[] = {
      {"authority that is no anchor", stranger_, "leaf", "anchored: no"},
      {"leaf without the marker", trusted_, "leaf-unmarked", "anchored: yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing succeeds in both cases, since trust is judged only by verify. The second round also
    // signs over the first round's signature.
    ASSERT_EQ(sign(options(*c.authority, c.leaf)), 0) << err_.str();
    EXPECT_EQ(verify(), 1);
    EXPECT_THAT(out_.str(), HasSubstr(c.anchored));
    // The newline matters: in the second case the output does contain "anchored: yes", so this
    // passes only because more text follows on that line.
    EXPECT_THAT(out_.str(), Not(HasSubstr(": yes\n")));
  }
}

TEST_F(SignVerifyCommandTest, SigningErrorsLeaveNoSignature) {
  struct Case {
    const char* name;
    SignOptions options;
    const char* message;
  };
  SignOptions wrongKey = options(*trusted_, "leaf");
  wrongKey.key = trusted_->file("leaf-unmarked.key");
  SignOptions missingCertificate = options(*trusted_, "leaf");
  missingCertificate.certificate = work_.path() / "missing.pem";
  SignOptions notACertificate = options(*trusted_, "leaf");
  notACertificate.certificate = trusted_->file("leaf.key");
  SignOptions badTeam = options(*trusted_, "leaf");
  // A point would blur where the team ends once it is joined to the identifier, as in
  // 5KD2WX7TMR.x.com.dostrevel.vantorel.menubar.
  badTeam.team = "5KD2WX7TMR.x";
  SignOptions missingExecutable = options(*trusted_, "leaf");
  missingExecutable.executable = work_.path() / "missing";
  const Case cases[] = {
      {"key of another certificate", wrongKey, "does not belong to the certificate"},
      {"missing certificate file", missingCertificate, "cannot read it"},
      {"key where the certificate belongs", notACertificate, "no PEM certificate"},
      {"identifier with a quote", options(*trusted_, "leaf", "com.x\" or \"y"), "identifier"},
      {"team with a point", badTeam, "team identifier"},
      {"missing executable", missingExecutable, "missing"},
  };
  // All cases share one client, so a signature left by one of them would also fail the checks
  // after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sign(c.options), 1);
    EXPECT_THAT(err_.str(), HasSubstr(c.message));
    EXPECT_FALSE(std::filesystem::exists(executable_.string() + ".codesign"));
  }
}

TEST_F(SignVerifyCommandTest, VerifyWithoutSignatureSaysSo) {
  EXPECT_EQ(verify(), 1);
  EXPECT_THAT(err_.str(), HasSubstr("no signature beside the executable"));
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace vantorel::ctl
