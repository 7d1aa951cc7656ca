/*
 * Pins the exact JSON text of a signing statement and how strictly it is read back. One statement
 * makes the full trip through encoder and decoder, and then many texts, each spoiled in one
 * respect, must be refused. Recognising the older format is a question apart from decoding, so a
 * text can be refused by the decoder and still be recognised. The identifier and team checks at
 * the end answer with text, where an empty string means accepted.
 */
#include "agent/identity/signing_statement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/identity/executable_signing.hpp"

namespace vantorel::agent::identity {
namespace {

// 64 digits, the hex length of a 32-byte digest. It is valid in form, so a case that uses it is
// refused for some other reason.
const std::string zeroHex(64, '0');

TEST(SigningStatement, EncodesSortedCompactJsonAndReadsItBack) {
  // The braces zero the digest, and then only its first and last bytes are set. The hex must read
  // "ab", 60 zeros and "01", which shows both the byte order and that small bytes keep their
  // leading zero.
  Sha256Digest digest{};
  digest[0] = 0xab;
  digest[31] = 0x01;
  const SigningStatement statement =
      statementFor("com.dostrevel.vantorel", "5KD2WX7TMR", digest, 123456);
  const std::string text = encodeStatement(statement);
  // Compared as whole text: members stand in alphabetical order at both levels with no spaces, and
  // both entitlements are built from the team and identifier passed in.
  EXPECT_EQ(
      text,
      R"({"entitlements":{"com.apple.application-identifier":"5KD2WX7TMR.com.dostrevel.vantorel",)"
      R"("com.apple.developer.team-identifier":"5KD2WX7TMR"},)"
      R"("executableSha256":"ab)" +
          std::string(60, '0') +
          R"(01","executableSize":123456,"format":2,"identifier":"com.dostrevel.vantorel"})");
  EXPECT_EQ(decodeStatement(text), statement);
  EXPECT_FALSE(isFormatOneStatement(text));
}

// Statements of format 1 gave no size: no longer read, but told apart so that the
// refusal can say the program needs signing again.
TEST(SigningStatement, FormatOneWithoutASizeIsRecognisedButNotRead) {
  const std::string formatOne =
      R"({"entitlements":{},"executableSha256":")" + zeroHex + R"(","format":1,"identifier":"x"})";
  EXPECT_FALSE(decodeStatement(formatOne));
  EXPECT_TRUE(isFormatOneStatement(formatOne));
  // The format number alone is not enough; the other members must be there too.
  EXPECT_FALSE(isFormatOneStatement(R"({"format":1})"));
  // A format 1 text with a size fits neither form, so it is neither read nor recognised.
  const std::string sizedOne = R"({"entitlements":{},"executableSha256":")" + zeroHex +
                               R"(","executableSize":1,"format":1,"identifier":"x"})";
  EXPECT_FALSE(decodeStatement(sizedOne));
  EXPECT_FALSE(isFormatOneStatement(sizedOne));
}

TEST(SigningStatement, RefusesAnythingButTheExactForm) {
  const auto document = [](const std::string& members) { return "{" + members + "}"; };
  // Carries its own trailing comma, so it can be dropped between two other members.
  const std::string size = R"("executableSize":10,)";
  const std::string good = R"("entitlements":{},"executableSha256":")" + zeroHex + "\"," + size +
                           R"("format":2,"identifier":"x")";
  // The cases below prove something only if the unspoiled text is accepted, so the test stops here
  // if it is not.
  ASSERT_TRUE(decodeStatement(document(good)));

  std::string manyEntitlements;
  // The <= makes one entry more than the limit. A comma goes before each entry but the first,
  // giving "k0":"v","k1":"v" and so on.
  for (std::size_t i = 0; i <= maxEntitlements; ++i) {
    manyEntitlements += i ? ",\"k" : "\"k";
    manyEntitlements += std::to_string(i);
    manyEntitlements += "\":\"v\"";
  }
  // Some cases are subtler than their names. In the control character case the raw string holds
  // the JSON escape \n, so the line break appears only after parsing and must be looked for in the
  // decoded value. The byte 0xff never occurs in UTF-8. The text larger than the limit is a good
  // document behind spaces, which JSON allows, so its size is the only thing wrong with it. The
  // last size case is one above the largest size a statement may give.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{"},
      {"not an object", "[1]"},
      {"missing identifier", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                      R"(",)" + size + R"("format":2)")},
      {"unknown member", document(good + R"(,"extra":1)")},
      {"other format", document(R"("entitlements":{},"executableSha256":")" + zeroHex + R"(",)" +
                                size + R"("format":3,"identifier":"x")")},
      {"format as text", document(R"("entitlements":{},"executableSha256":")" + zeroHex + R"(",)" +
                                  size + R"("format":"2","identifier":"x")")},
      {"empty identifier", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                    R"(",)" + size + R"("format":2,"identifier":"")")},
      {"control character in identifier",
       document(R"("entitlements":{},"executableSha256":")" + zeroHex + R"(",)" + size +
                R"("format":2,"identifier":"a\nb")")},
      {"short digest", document(R"("entitlements":{},"executableSha256":"00",)" + size +
                                R"("format":2,"identifier":"x")")},
      {"upper-case digest",
       document(R"("entitlements":{},"executableSha256":")" + std::string(64, 'A') + R"(",)" +
                size + R"("format":2,"identifier":"x")")},
      {"entitlement that is not text",
       document(R"("entitlements":{"k":true},"executableSha256":")" + zeroHex + R"(",)" + size +
                R"("format":2,"identifier":"x")")},
      {"entitlements nested deep",
       document(R"("entitlements":{"k":[[[[[]]]]]},"executableSha256":")" + zeroHex + R"(",)" +
                size + R"("format":2,"identifier":"x")")},
      {"too many entitlements",
       document(R"("entitlements":{)" + manyEntitlements + R"(},"executableSha256":")" + zeroHex +
                R"(",)" + size + R"("format":2,"identifier":"x")")},
      {"invalid UTF-8", document(R"("entitlements":{},"executableSha256":")" + zeroHex + "\"," +
                                 size + "\"format\":2,\"identifier\":\"\xff\"")},
      {"larger than the limit", std::string(maxStatementSize + 1, ' ') + document(good)},
      {"no size", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                           R"(","format":2,"identifier":"x")")},
      {"negative size", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                 R"(","executableSize":-1,"format":2,"identifier":"x")")},
      {"fractional size", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                   R"(","executableSize":1.5,"format":2,"identifier":"x")")},
      {"size as text", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                R"(","executableSize":"1","format":2,"identifier":"x")")},
      {"size beyond the limit",
       document(R"("entitlements":{},"executableSha256":")" + zeroHex + R"(","executableSize":)" +
                std::to_string(maxStatedExecutableSize + 1) + R"(,"format":2,"identifier":"x")")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeStatement(text));
  }
}

TEST(SigningIdentifiers, OnlyPlainNamesAndTeams) {
  EXPECT_EQ(checkIdentifier("com.dostrevel.vantorel.menubar"), "");
  EXPECT_EQ(checkTeam("5KD2WX7TMR"), "");
  // The quote, space and line break each spoil an otherwise plain name, so the character itself is
  // what is refused.
  for (const char* bad : {"", "com.x\"", "com x", "com.x\n"}) {
    EXPECT_NE(checkIdentifier(bad), "") << bad;
  }
  // The letter is allowed, so it is the length of 256 that is refused.
  EXPECT_NE(checkIdentifier(std::string(256, 'a')), "");
  // "5KD2.WX7TM" has ten characters like the good team, so the point is at fault and not the
  // length.
  for (const char* bad : {"", "5KD2.WX7TM", "5KD2WX7TMR\""}) {
    EXPECT_NE(checkTeam(bad), "") << bad;
  }
}

}  // namespace
}  // namespace vantorel::agent::identity
