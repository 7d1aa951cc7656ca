#include "agent/identity/signing_statement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/identity/executable_signing.hpp"

namespace vantorel::agent::identity {
namespace {

const std::string zeroHex(64, '0');

TEST(SigningStatement, EncodesSortedCompactJsonAndReadsItBack) {
  Sha256Digest digest{};
  digest[0] = 0xab;
  digest[31] = 0x01;
  const SigningStatement statement = statementFor("com.dostrevel.vantorel", "5KD2WX7TMR", digest);
  const std::string text = encodeStatement(statement);
  EXPECT_EQ(
      text,
      R"({"entitlements":{"com.apple.application-identifier":"5KD2WX7TMR.com.dostrevel.vantorel",)"
      R"("com.apple.developer.team-identifier":"5KD2WX7TMR"},)"
      R"("executableSha256":"ab)" +
          std::string(60, '0') + R"(01","format":1,"identifier":"com.dostrevel.vantorel"})");
  EXPECT_EQ(decodeStatement(text), statement);
}

TEST(SigningStatement, RefusesAnythingButTheExactForm) {
  const auto document = [](const std::string& members) { return "{" + members + "}"; };
  const std::string good =
      R"("entitlements":{},"executableSha256":")" + zeroHex + R"(","format":1,"identifier":"x")";
  ASSERT_TRUE(decodeStatement(document(good)));

  std::string manyEntitlements;
  for (std::size_t i = 0; i <= maxEntitlements; ++i) {
    manyEntitlements += i ? ",\"k" : "\"k";
    manyEntitlements += std::to_string(i);
    manyEntitlements += "\":\"v\"";
  }
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{"},
      {"not an object", "[1]"},
      {"missing identifier",
       document(R"("entitlements":{},"executableSha256":")" + zeroHex + R"(","format":1)")},
      {"unknown member", document(good + R"(,"extra":1)")},
      {"other format", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                R"(","format":2,"identifier":"x")")},
      {"format as text", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                  R"(","format":"1","identifier":"x")")},
      {"empty identifier", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                    R"(","format":1,"identifier":"")")},
      {"control character in identifier",
       document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                R"(","format":1,"identifier":"a\nb")")},
      {"short digest", document(R"("entitlements":{},"executableSha256":"00","format":1,)"
                                R"("identifier":"x")")},
      {"upper-case digest", document(R"("entitlements":{},"executableSha256":")" +
                                     std::string(64, 'A') + R"(","format":1,"identifier":"x")")},
      {"entitlement that is not text",
       document(R"("entitlements":{"k":true},"executableSha256":")" + zeroHex +
                R"(","format":1,"identifier":"x")")},
      {"entitlements nested deep",
       document(R"("entitlements":{"k":[[[[[]]]]]},"executableSha256":")" + zeroHex +
                R"(","format":1,"identifier":"x")")},
      {"too many entitlements",
       document(R"("entitlements":{)" + manyEntitlements + R"(},"executableSha256":")" + zeroHex +
                R"(","format":1,"identifier":"x")")},
      {"invalid UTF-8", document(R"("entitlements":{},"executableSha256":")" + zeroHex +
                                 "\",\"format\":1,\"identifier\":\"\xff\"")},
      {"larger than the limit", std::string(maxStatementSize + 1, ' ') + document(good)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeStatement(text));
  }
}

TEST(SigningIdentifiers, OnlyPlainNamesAndTeams) {
  EXPECT_EQ(checkIdentifier("com.dostrevel.vantorel.menubar"), "");
  EXPECT_EQ(checkTeam("5KD2WX7TMR"), "");
  for (const char* bad : {"", "com.x\"", "com x", "com.x\n"}) {
    EXPECT_NE(checkIdentifier(bad), "") << bad;
  }
  EXPECT_NE(checkIdentifier(std::string(256, 'a')), "");
  for (const char* bad : {"", "5KD2.WX7TM", "5KD2WX7TMR\""}) {
    EXPECT_NE(checkTeam(bad), "") << bad;
  }
}

}  // namespace
}  // namespace vantorel::agent::identity
