/*
 * Checks that a program gets an identity only when the signature file beside it verifies and was
 * made for exactly its content, and that trust anchors count only when nobody but their allowed
 * owners could change them. The reader tests share two certificate authorities made once for the
 * suite, while each test has its own work folder, program and reader with an empty cache. A
 * typical test signs the program, with the helper or the openssl command, changes something, reads
 * again and compares identity, error text and cache size. The last tests leave the reader aside
 * and cover how anchors are loaded from a folder and judged by owner and mode. Several tests start
 * openssl through a shell, so the command has to be installed.
 */
#include "agent/identity/code_identity_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "agent/identity/anchor_ownership.hpp"
#include "agent/identity/executable_digest.hpp"
#include "agent/identity/executable_signing.hpp"
#include "agent/identity/signature_reader.hpp"
#include "test_authority.hpp"

namespace vantorel::agent::identity {
namespace {

using testing::makeTestAuthority;
using testing::readText;
using testing::sign;
using testing::TempDir;
using testing::TestAuthority;
using testing::writeText;

// Looked for among the extension OIDs of the signer's leaf certificate; the test authorities also
// issue "leaf-unmarked", which does not carry it.
constexpr const char* marker = "1.2.840.113635.100.6.1.9";

// Two authorities per test process: `trusted` is installed as the anchor, `stranger`
// is not.
class CodeIdentityReaderTest : public ::testing::Test {
 protected:
  // The authorities write their files into folders of dir_, so it has to exist first. They are
  // shared by all tests of the suite, which must therefore leave those files as they are.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    trusted_ = new TestAuthority(makeTestAuthority(dir_->path() / "trusted", "Trusted"));
    stranger_ = new TestAuthority(makeTestAuthority(dir_->path() / "stranger", "Stranger"));
  }
  static void TearDownTestSuite() {
    // The folder goes last, after the two authorities whose files lie in it.
    delete trusted_;
    delete stranger_;
    delete dir_;
  }

  // Only the trusted authority's certificate is installed, so whatever the other one signs stays
  // unanchored. The program written here is 27 bytes long, and later tests depend on both that
  // text and that length: they repeat it to compute hashes, or expect the 27 in error messages.
  void SetUp() override {
    auto anchors = std::make_shared<TrustAnchors>();
    ASSERT_EQ(anchors->addPem(readText(trusted_->caPem())), 1U);
    reader_ = std::make_unique<CodeIdentityReader>(std::move(anchors));
    executable_ = work_.path() / "client";
    writeText(executable_, "a client program, version 1");
  }

  IdentityResult read() { return reader_->readFile(executable_); }

  static TempDir* dir_;
  static TestAuthority* trusted_;
  static TestAuthority* stranger_;
  TempDir work_;
  std::unique_ptr<CodeIdentityReader> reader_;
  std::filesystem::path executable_;
};

TempDir* CodeIdentityReaderTest::dir_ = nullptr;
TestAuthority* CodeIdentityReaderTest::trusted_ = nullptr;
TestAuthority* CodeIdentityReaderTest::stranger_ = nullptr;

TEST_F(CodeIdentityReaderTest, SignedExecutableHasItsIdentity) {
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_->credentials("leaf"));
  const IdentityResult result = read();
  ASSERT_TRUE(result.identity) << result.error;
  EXPECT_EQ(result.identity->identifier, "com.dostrevel.vantorel");
  // The last two strings given to sign() come back joined by a dot, the second one first.
  EXPECT_EQ(result.identity->entitlements.at("com.apple.application-identifier"),
            "5KD2WX7TMR.com.dostrevel.vantorel");
  EXPECT_TRUE(result.identity->leafExtensionOids.contains(marker));
  EXPECT_TRUE(result.identity->anchored);
}

TEST_F(CodeIdentityReaderTest, AnchoringAndMarkerFollowTheSigner) {
  struct Case {
    const char* name;
    const TestAuthority* authority;
    const char* leaf;
    bool withChain;
    bool anchored;
    bool marked;
  };
  // The two properties vary independently. The marker depends on the leaf certificate alone, so
  // even the stranger's leaf has it. Anchoring needs a path to the installed certificate: a
  // chained leaf has one only if the signature brings the intermediate along. A missing path does
  // not make the read fail; the identity is returned with `anchored` false.
  const Case cases[] = {
      {"leaf of the anchor", trusted_, "leaf", false, true, true},
      {"unmarked leaf of the anchor", trusted_, "leaf-unmarked", false, true, false},
      {"leaf under an intermediate, chain included", trusted_, "chained-leaf", true, true, true},
      {"leaf under an intermediate, chain left out", trusted_, "chained-leaf", false, false, true},
      {"leaf of an authority that is no anchor", stranger_, "leaf", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SigningCredentials credentials = c.authority->credentials(c.leaf);
    if (!c.withChain) {
      // An empty stack replaces the chain, so the signature goes out without the intermediate
      // certificate.
      credentials.chain.reset(sk_X509_new_null());
    }
    // Each case signs the same file again under the same reader, so the result also shows that a
    // new signature file is noticed and the identity of the previous case is not served.
    sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", credentials);
    const IdentityResult result = read();
    ASSERT_TRUE(result.identity) << result.error;
    EXPECT_EQ(result.identity->anchored, c.anchored);
    EXPECT_EQ(result.identity->leafExtensionOids.contains(marker), c.marked);
  }
}

// The blocks build on one another: the first needs the program still unsigned, and the third
// starts from the changed program the second leaves behind.
TEST_F(CodeIdentityReaderTest, SignatureBindsTheExecutableContent) {
  const auto credentials = trusted_->credentials("leaf");
  {
    SCOPED_TRACE("no signature");
    const IdentityResult result = read();
    EXPECT_FALSE(result.identity);
    EXPECT_EQ(result.error, "no signature beside the executable");
  }
  {
    SCOPED_TRACE("changed after signing");
    sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", credentials);
    // Still 27 bytes, so the stated size agrees and the hash has to tell the two apart. A text of
    // another length would be refused with the message about sizes instead.
    writeText(executable_, "a client program, version 2");
    const IdentityResult result = read();
    EXPECT_FALSE(result.identity);
    EXPECT_EQ(result.error, "the signature was made for a different executable");
  }
  {
    SCOPED_TRACE("signature of another program put beside it");
    const auto other = work_.path() / "other";
    writeText(other, "another program");
    sign(other, "com.dostrevel.vantorel", "5KD2WX7TMR", credentials);
    // The copied signature is genuine and names the same identifier, but it was made for the 15
    // bytes of "another program", not for the 27 bytes found here.
    std::filesystem::copy_file(signaturePathFor(other), signaturePathFor(executable_),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(read().identity);
  }
}

TEST_F(CodeIdentityReaderTest, RemembersVerifiedIdentitiesUntilAFileChanges) {
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_->credentials("leaf"));
  ASSERT_TRUE(read().identity);
  EXPECT_EQ(reader_->cachedEntries(), 1U);
  // Reading the unchanged pair again must find the existing entry, not add a second one.
  ASSERT_TRUE(read().identity);
  EXPECT_EQ(reader_->cachedEntries(), 1U);

  // Same inode, new content: the stamp changes, so the cached identity is not used.
  writeText(executable_, "a client program, version 2");
  EXPECT_FALSE(read().identity);

  // Signed under a different identifier, so that a remembered result, be it the first identity or
  // the refusal just before, could not pass for the new one.
  sign(executable_, "com.dostrevel.vantorel.menubar", "5KD2WX7TMR", trusted_->credentials("leaf"));
  const IdentityResult resigned = read();
  ASSERT_TRUE(resigned.identity) << resigned.error;
  EXPECT_EQ(resigned.identity->identifier, "com.dostrevel.vantorel.menubar");
}

TEST_F(CodeIdentityReaderTest, RemembersRefusalsByTheSameStamps) {
  const auto credentials = trusted_->credentials("leaf");
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", credentials);
  // Of the signed length, so that only the hash tells it apart.
  writeText(executable_, "a client program, patched 1");
  // The second attempt meets the remembered refusal, which has to carry the same error and reason
  // as the first. The count of one shows that refusals take up a single entry, like identities.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const IdentityResult result = read();
    EXPECT_FALSE(result.identity);
    EXPECT_EQ(result.error, "the signature was made for a different executable");
    EXPECT_EQ(result.reason, RefusalReason::badSignature);
    EXPECT_EQ(reader_->cachedEntries(), 1U) << "one entry for the refused pair of files";
  }
  const auto garbage = work_.path() / "garbage";
  writeText(garbage, "not a program");
  writeText(signaturePathFor(garbage), "not a signature");
  // A signature that cannot even be parsed is remembered as well.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(reader_->readFile(garbage).error, "not a DER-encoded CMS structure");
  }
  // One entry for the patched program and one for the garbage, although each was read twice.
  EXPECT_EQ(reader_->cachedEntries(), 2U);
  const auto plain = work_.path() / "plain";
  writeText(plain, "an unsigned program");
  // Having no signature is a reason of its own, kept apart from having a bad one.
  EXPECT_EQ(reader_->readFile(plain).reason, RefusalReason::unsignedCode);
}

TEST_F(CodeIdentityReaderTest, LooksUpTheSignatureWithoutHashingTheExecutable) {
  // Signing comes first because the signature must state the 27 original bytes; the file is grown
  // only afterwards.
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_->credentials("leaf"));
  // Beyond what is ever hashed: only a lookup that does not hash can succeed.
  std::filesystem::resize_file(executable_, maxExecutableSize + 1);
  const platform::UniqueFd fd = openForReading(executable_);
  ASSERT_TRUE(fd);
  // The lookup settles who signed and leaves open whether this executable is the one signed: the
  // identity is there, but executableConfirmed stays false until confirm() has compared the file.
  const SignatureLookup lookup = reader_->lookUp(fd.get(), executable_);
  ASSERT_TRUE(lookup.identity) << lookup.failure.error;
  EXPECT_EQ(lookup.identity->identifier, "com.dostrevel.vantorel");
  EXPECT_TRUE(lookup.identity->anchored);
  EXPECT_FALSE(lookup.executableConfirmed);
  // The same descriptor goes to both steps, so both concern the same open file. The comparison
  // fails on the size alone, 27 bytes stated against maxExecutableSize + 1 found, which is why the
  // message speaks of bytes and not of a different executable.
  const IdentityResult confirmed = reader_->confirm(fd.get(), lookup);
  EXPECT_FALSE(confirmed.identity);
  EXPECT_EQ(confirmed.error, "the signature was made for an executable of 27 bytes, not of " +
                                 std::to_string(maxExecutableSize + 1));
}

// A copy of a signed program padded with a hole, beside a copy of its signature: the
// size it has is not the size signed, and that is all it takes to refuse it. Padded
// beyond what is ever hashed, so that a refusal by hash could not even be reached.
TEST_F(CodeIdentityReaderTest, APaddedCopyIsRefusedForItsSizeUnhashed) {
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_->credentials("leaf"));
  // The first size is one byte more than was signed and the second one byte more than may be
  // hashed. Both must give the same kind of message, so the size is compared first even where
  // hashing would be possible.
  for (const std::uintmax_t size : {std::uintmax_t{28}, maxExecutableSize + 1}) {
    SCOPED_TRACE(size);
    const auto copy = work_.path() / ("padded-" + std::to_string(size));
    std::filesystem::copy_file(executable_, copy);
    std::filesystem::copy_file(signaturePathFor(executable_), signaturePathFor(copy));
    std::filesystem::resize_file(copy, size);
    // Read twice, so that the refusal is the same whether it is worked out or remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const IdentityResult result = reader_->readFile(copy);
      EXPECT_FALSE(result.identity);
      EXPECT_EQ(result.reason, RefusalReason::badSignature);
      EXPECT_EQ(result.error, "the signature was made for an executable of 27 bytes, not of " +
                                  std::to_string(size));
    }
  }
  EXPECT_TRUE(read().identity) << "the original is still itself";
}

// Signatures of format 1 stated no size; they are refused with a word on what to do.
TEST_F(CodeIdentityReaderTest, ASignatureWithoutASizeMustBeMadeAgain) {
  // Must equal the text SetUp() wrote. With the right hash in the statement, the absent size is
  // the only thing left to refuse.
  const std::string content = "a client program, version 1";
  const auto statementFile = work_.path() / "statement.json";
  // Written out by hand because this shape, format 1 without a size, is what the test is about.
  writeText(statementFile, R"({"entitlements":{},"executableSha256":")" + toHex(sha256Of(content)) +
                               R"(","format":1,"identifier":"com.dostrevel.vantorel"})");
  // A real signature by the trusted leaf, so that the read gets past verification and reaches the
  // statement.
  const std::string command =
      "openssl cms -sign -binary -outform DER -nosmimecap -nodetach -signer '" +
      trusted_->file("leaf.pem").string() + "' -inkey '" + trusted_->file("leaf.key").string() +
      "' -in '" + statementFile.string() + "' -out '" + signaturePathFor(executable_).string() +
      "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const IdentityResult result = read();
  EXPECT_FALSE(result.identity);
  EXPECT_EQ(result.error,
            "the signature states no executable size (an older signing tool made it): sign the "
            "program again");
}

// Follows one executable through the two steps: a first lookUp() leaves it unconfirmed, confirm()
// compares it and has the reader remember that, and a second lookUp() of the unchanged file
// reports it as confirmed. Without the confirm() in between, the last expectation would not hold.
TEST_F(CodeIdentityReaderTest, AConfirmedExecutableIsNotHashedAgain) {
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_->credentials("leaf"));
  const platform::UniqueFd fd = openForReading(executable_);
  const SignatureLookup first = reader_->lookUp(fd.get(), executable_);
  EXPECT_FALSE(first.executableConfirmed);
  ASSERT_TRUE(reader_->confirm(fd.get(), first).identity);
  const SignatureLookup second = reader_->lookUp(fd.get(), executable_);
  ASSERT_TRUE(second.identity);
  EXPECT_TRUE(second.executableConfirmed);
}

// Strangers whose files are new on every visit fill the cache with one-off refusals;
// they push out one another, one at a time, never a client whose identity was
// confirmed.
TEST_F(CodeIdentityReaderTest, CacheForgetsOneAtATimeAndKeepsConfirmedClients) {
  auto anchors = std::make_shared<TrustAnchors>();
  ASSERT_EQ(anchors->addPem(readText(trusted_->caPem())), 1U);
  // Holds at most 4 entries, few enough for the strangers below to fill it.
  CodeIdentityReader small(anchors, 4, 2);
  sign(executable_, "com.dostrevel.vantorel", "5KD2WX7TMR", trusted_->credentials("leaf"));
  ASSERT_TRUE(small.readFile(executable_).identity);
  // The confirmed client takes one of the 4 places, so three strangers fill the cache and each of
  // the other 17 has to push something out. Every one has its own path and signature bytes, so
  // none can reuse an earlier entry.
  for (int i = 0; i < 20; ++i) {
    const auto stranger = work_.path() / ("stranger" + std::to_string(i));
    writeText(stranger, "a stranger");
    writeText(signaturePathFor(stranger), "not a signature " + std::to_string(i));
    EXPECT_FALSE(small.readFile(stranger).identity);
    EXPECT_LE(small.cachedEntries(), 4U);
  }
  EXPECT_EQ(small.cachedEntries(), 4U) << "full, never cleared";
  const platform::UniqueFd fd = openForReading(executable_);
  // probe() tells a remembered signature from one still to be verified. readFile() would succeed
  // here either way, since the program is properly signed, and would prove nothing about the
  // cache.
  const SignatureLookup lookup = small.probe(fd.get(), executable_);
  EXPECT_FALSE(lookup.awaitsVerification) << "still known";
  EXPECT_TRUE(lookup.executableConfirmed) << "and not hashed again";
}

// Here all the clients are accepted, unlike the strangers above, so the limit must hold even when
// only confirmed entries can make room: five clients, never more than two remembered. No anchor is
// installed, which does not matter, as an identity is returned for unanchored signers too.
TEST_F(CodeIdentityReaderTest, CacheStaysBounded) {
  auto anchors = std::make_shared<TrustAnchors>();
  CodeIdentityReader small(anchors, 2);
  const auto credentials = trusted_->credentials("leaf");
  for (int i = 0; i < 5; ++i) {
    const auto path = work_.path() / ("client" + std::to_string(i));
    writeText(path, "client " + std::to_string(i));
    sign(path, "com.dostrevel.vantorel", "5KD2WX7TMR", credentials);
    ASSERT_TRUE(small.readFile(path).identity);
    EXPECT_LE(small.cachedEntries(), 2U);
  }
}

// Signatures made with the openssl command, for shapes the library's signer never
// writes.
TEST_F(CodeIdentityReaderTest, RefusesMalformedSignatures) {
  const auto signature = signaturePathFor(executable_);
  const auto statementFile = work_.path() / "statement.json";
  // The same text as in SetUp(), so that the statement fits the executable and a refusal below can
  // only come from the signature.
  const std::string content = "a client program, version 1";
  const std::string statement = encodeStatement(
      statementFor("com.dostrevel.vantorel", "5KD2WX7TMR", sha256Of(content), content.size()));
  writeText(statementFile, statement);
  // Signs `input` over the executable's signature file. ASSERT_EQ returns from the function it
  // stands in, so the lambda has to return nothing, and a failure ends the lambda, not the test.
  const auto cms = [&](const std::string& options, const std::string& input) {
    const std::string command = "openssl cms -sign -binary -outform DER -nosmimecap " + options +
                                " -in '" + input + "' -out '" + signature.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  const auto leaf = "-signer '" + trusted_->file("leaf.pem").string() + "' -inkey '" +
                    trusted_->file("leaf.key").string() + "'";
  const auto unmarked = "-signer '" + trusted_->file("leaf-unmarked.pem").string() + "' -inkey '" +
                        trusted_->file("leaf-unmarked.key").string() + "'";

  // The control case: it shows that command, key and statement are good, so that each refusal
  // further down is owed to the one thing changed there.
  cms("-nodetach " + leaf, statementFile.string());
  {
    SCOPED_TRACE("the same statement signed by the command is accepted");
    const IdentityResult result = read();
    ASSERT_TRUE(result.identity) << result.error;
    // Leaves no accepted entry behind for the cases that follow.
    reader_->clearCache();
  }
  struct Case {
    const char* name;
    std::string options;
    std::string input;
    const char* error;
  };
  const auto textFile = work_.path() / "text";
  writeText(textFile, "not a statement");
  // Each row spoils one thing. Without -nodetach openssl leaves the content out of the signature;
  // naming a second signer adds a second signer entry; -nocerts leaves no certificate to verify
  // with. The last row is signed correctly, so it passes verification and fails only when its
  // content is read as a statement.
  const Case cases[] = {
      {"content left out", leaf, statementFile.string(),
       "the signed data does not carry its content"},
      {"two signers", "-nodetach " + leaf + " " + unmarked, statementFile.string(),
       "the signed data must have exactly one signer"},
      {"signer certificate left out", "-nodetach -nocerts " + leaf, statementFile.string(),
       "the CMS signature does not verify"},
      {"content that is no statement", "-nodetach " + leaf, textFile.string(),
       "the signed statement is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cms(c.options, c.input);
    const IdentityResult result = read();
    EXPECT_FALSE(result.identity);
    EXPECT_EQ(result.error, c.error);
  }

  {
    SCOPED_TRACE("content changed after signing");
    cms("-nodetach " + leaf, statementFile.string());
    std::string der = readText(signature);
    // The signed content is embedded as plain bytes, so the entitlement's text can be found in the
    // DER file directly.
    const auto at = der.find("5KD2WX7TMR.com");
    ASSERT_NE(at, std::string::npos);
    // One digit is swapped for another, so no length in the DER structure changes: the file still
    // parses and only verification can fail.
    der[at] = '6';
    writeText(signature, der);
    const IdentityResult result = read();
    EXPECT_FALSE(result.identity);
    EXPECT_EQ(result.error, "the CMS signature does not verify");
  }
  // The list is built before the loop runs, so the third entry is the first 100 bytes of the
  // altered signature above and not of what an earlier round wrote. An empty file, bytes of no
  // structure and a cut-off structure must all be refused.
  for (const std::string& bytes :
       {std::string(), std::string("garbage"), readText(signature).substr(0, 100)}) {
    SCOPED_TRACE("bytes: " + std::to_string(bytes.size()));
    writeText(signature, bytes);
    EXPECT_FALSE(read().identity);
  }
}

TEST_F(CodeIdentityReaderTest, OversizedOrSpecialSignatureFilesAreNotRead) {
  const auto signature = signaturePathFor(executable_);
  // One byte over the limit.
  writeText(signature, std::string(maxSignatureSize + 1, '\x30'));
  EXPECT_FALSE(read().identity);

  // A FIFO would block a plain open for reading until a writer shows up.
  std::filesystem::remove(signature);
  // mkfifo() fails on a path that already exists, hence the removal before it.
  ASSERT_EQ(::mkfifo(signature.c_str(), 0600), 0);
  const IdentityResult result = read();
  EXPECT_FALSE(result.identity);
  EXPECT_EQ(result.error, "the signature is not a regular file");
}

// A signature may carry only so many certificates, and is counted before any is
// decoded: in DER from its outline, in BER (openssl's streaming form) once parsed,
// still before anything is verified.
TEST_F(CodeIdentityReaderTest, SignaturesCarryingTooManyCertificatesAreRefused) {
  // Statement and program agree, as in the tests above, so the number of certificates is what
  // decides.
  const std::string content = "a client program, version 1";
  const auto statementFile = work_.path() / "statement.json";
  writeText(statementFile, encodeStatement(statementFor("com.dostrevel.vantorel", "5KD2WX7TMR",
                                                        sha256Of(content), content.size())));
  const auto decoys = work_.path() / "decoys.pem";
  // Makes as many self-signed certificates as a signature may carry in total; the signer's own
  // then makes it one too many, 16 + 1 = 17. The keys are thrown away because the decoys never
  // sign anything.
  const std::string make =
      "for i in $(seq " + std::to_string(maxSignatureCertificates) +
      "); do openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "
      "/dev/null -subj /CN=decoy$i -days 1 2>/dev/null; done > '" +
      decoys.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  struct Case {
    const char* name;
    const char* options;
    bool withDecoys;
    const char* error;
  };
  // A null error means the signature is accepted. Both encodings are first tried with the signer
  // alone, which shows that the BER form as such is no cause for refusal.
  const Case cases[] = {
      {"the signer alone (DER)", "", false, nullptr},
      {"the signer alone (BER)", "-stream", false, nullptr},
      {"one too many (DER)", "", true, "the signature carries more than 16 certificates"},
      {"one too many (BER)", "-stream", true, "the signature carries more than 16 certificates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command =
        std::string("openssl cms -sign -binary -outform DER -nosmimecap -nodetach ") + c.options +
        " -signer '" + trusted_->file("leaf.pem").string() + "' -inkey '" +
        trusted_->file("leaf.key").string() + "'" +
        (c.withDecoys ? " -certfile '" + decoys.string() + "'" : std::string()) + " -in '" +
        statementFile.string() + "' -out '" + signaturePathFor(executable_).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const IdentityResult result = read();
    if (c.error == nullptr) {
      EXPECT_TRUE(result.identity) << result.error;
    } else {
      EXPECT_FALSE(result.identity);
      EXPECT_EQ(result.error, c.error);
    }
    // Every case writes to the same signature path, so each one starts with nothing remembered.
    reader_->clearCache();
  }
}

TEST(TrustAnchors, LoadsPemFilesOfAFolderAndNamesTheBadOnes) {
  TempDir dir;
  const auto authority = makeTestAuthority(dir.path() / "ca", "Anchors");
  const auto trust = dir.path() / "trust";
  std::filesystem::create_directories(trust);
  std::filesystem::copy_file(authority.caPem(), trust / "a.pem");
  // A file may hold several certificates, and each one counts.
  writeText(trust / "both.pem",
            readText(authority.file("ca.pem")) + readText(authority.file("intermediate.pem")));
  // The PEM frame is intact but what it encodes is no certificate, so the file must be reported
  // and must not stop the others from loading.
  writeText(trust / "broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  // Holds a good certificate under another file ending: neither counted nor reported.
  writeText(trust / "notes.txt", readText(authority.caPem()));
  ASSERT_EQ(::mkfifo((trust / "fifo.pem").c_str(), 0600), 0);

  const TrustAnchors anchors = TrustAnchors::load(trust);
  // One from a.pem and two from both.pem. The two problems are checked by position, so the order
  // in which they are reported matters as well.
  EXPECT_EQ(anchors.size(), 3U);
  ASSERT_EQ(anchors.problems().size(), 2U);
  EXPECT_NE(anchors.problems()[0].find("broken.pem"), std::string::npos);
  EXPECT_NE(anchors.problems()[1].find("fifo.pem"), std::string::npos);

  // A folder that does not exist gives an empty set of anchors, not an exception.
  const TrustAnchors none = TrustAnchors::load(dir.path() / "missing");
  EXPECT_EQ(none.size(), 0U);
}

// Like sshd's strict modes: an anchor that someone else than its allowed owners could
// change is no anchor.
TEST(AnchorOwnership, OnlyTheAllowedOwnersMayBeAbleToChangeAnAnchor) {
  const uid_t user = 1000;
  // The first argument is the owner of the prefix, the second the user. Under a prefix owned by
  // root only root's files count; under the user's own prefix both root's and the user's do.
  const AnchorOwnership rootPrefix = ownershipForPrefix(0, user);
  const AnchorOwnership userPrefix = ownershipForPrefix(user, user);
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool trustedInRootPrefix;
    bool trustedInUserPrefix;
  };
  // An allowed owner is not enough: write permission for the group or for everyone rules a file
  // out under either prefix. In 01777 the sticky bit does not make up for the folder being
  // writable by all.
  const Case cases[] = {
      {"root's, 0644", 0, 0644, true, true},
      {"root's folder, 0755", 0, S_IFDIR | 0755, true, true},
      {"the user's own, 0644", user, 0644, false, true},
      {"another user's", 1001, 0644, false, false},
      {"root's, group-writable", 0, 0664, false, false},
      {"the user's, writable by all", user, 0666, false, false},
      {"root's folder, writable by all", 0, S_IFDIR | 01777, false, false},
      {"root's, read-only", 0, 0444, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // untrustedOwnership() returns the objection as text, or nothing when there is none, hence the
    // negation.
    EXPECT_EQ(!untrustedOwnership(c.owner, c.mode, rootPrefix).has_value(), c.trustedInRootPrefix);
    EXPECT_EQ(!untrustedOwnership(c.owner, c.mode, userPrefix).has_value(), c.trustedInUserPrefix);
  }
  EXPECT_EQ(untrustedOwnership(1001, 0644, rootPrefix), "owned by uid 1001, not root");
}

TEST(TrustAnchors, SkipsAnchorsOthersCouldChangeAndSaysSo) {
  TempDir dir;
  const auto authority = makeTestAuthority(dir.path() / "ca", "Anchors");
  const auto trust = dir.path() / "trust";
  std::filesystem::create_directories(trust);
  // Set explicitly, since the umask could otherwise leave the folder writable by the group, and
  // then nothing in it would count.
  std::filesystem::permissions(trust, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::group_exec);
  std::filesystem::copy_file(authority.caPem(), trust / "kept.pem");
  std::filesystem::copy_file(authority.file("intermediate.pem"), trust / "open.pem");
  // The two files are given their modes by hand for the same reason. They differ in the write
  // bits, which alone decide that kept.pem counts and open.pem does not.
  ASSERT_EQ(::chmod((trust / "kept.pem").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((trust / "open.pem").c_str(), 0666), 0);
  // The files belong to whoever runs the test, so that user has to be an allowed owner.
  const AnchorOwnership mine{false, ::geteuid()};

  TrustAnchors anchors;
  anchors.loadFolder(trust, mine);
  EXPECT_EQ(anchors.size(), 1U);
  ASSERT_EQ(anchors.problems().size(), 1U);
  EXPECT_EQ(anchors.problems()[0],
            (trust / "open.pem").string() + ": writable by every user; not trusted");

  // The folder itself open to all: nothing in it counts.
  ASSERT_EQ(::chmod(trust.c_str(), 0777), 0);
  TrustAnchors none;
  none.loadFolder(trust, mine);
  EXPECT_EQ(none.size(), 0U);
  // The one problem names the folder, not its files: even kept.pem, accepted a moment ago, no
  // longer counts.
  ASSERT_EQ(none.problems().size(), 1U);
  EXPECT_EQ(none.problems()[0], trust.string() + ": writable by every user; not trusted");

  // Not for root, whose files would rightly be accepted under a root-owned prefix.
  if (::geteuid() != 0) {
    TrustAnchors rootOnly;
    // Closes the folder to others again, so that its owner is the only objection left.
    ASSERT_EQ(::chmod(trust.c_str(), 0755), 0);
    rootOnly.loadFolder(trust, ownershipForPrefix(0, ::geteuid()));
    EXPECT_EQ(rootOnly.size(), 0U) << "a user's files in a root-owned prefix";
  }
}

}  // namespace
}  // namespace vantorel::agent::identity
