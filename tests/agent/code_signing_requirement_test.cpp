/*
 * Pins the exact text of the client requirements and the table of services they belong to. A
 * requirement is a fixed head followed by one identifierClause per allowed identifier, joined with
 * " or " inside a pair of parentheses. Whole texts are compared first, then the order and length
 * of the clauses, and last the names, flags and identifiers held in endpoints.
 */
#include "agent/code_signing_requirement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "agent/service_endpoints.hpp"

namespace vantorel::agent {
namespace {

TEST(CodeSigningRequirement, AppServiceTextCharacterForCharacter) {
  EXPECT_EQ(
      codeSigningRequirement(appClientIdentifiers),
      R"(anchor apple generic and ((identifier "com.dostrevel.vantorel" and (certificate leaf[field.1.2.840.113635.100.6.1.9] exists and entitlement["com.apple.application-identifier"] = "5KD2WX7TMR.com.dostrevel.vantorel"))))");
}

TEST(CodeSigningRequirement, WidgetsServiceTextCharacterForCharacter) {
  EXPECT_EQ(
      codeSigningRequirement(widgetsClientIdentifiers),
      R"(anchor apple generic and ((identifier "com.dostrevel.vantorel.macwidgets" and (certificate leaf[field.1.2.840.113635.100.6.1.9] exists and entitlement["com.apple.application-identifier"] = "5KD2WX7TMR.com.dostrevel.vantorel.macwidgets")) or (identifier "com.dostrevel.vantorel.menubar" and (certificate leaf[field.1.2.840.113635.100.6.1.9] exists and entitlement["com.apple.application-identifier"] = "5KD2WX7TMR.com.dostrevel.vantorel.menubar"))))");
}

TEST(CodeSigningRequirement, ClausesFollowListOrder) {
  // Swapping the two entries puts menubar first, so building the clauses in sorted order would
  // fail here.
  const std::array<std::string_view, 2> reversed{widgetsClientIdentifiers[1],
                                                 widgetsClientIdentifiers[0]};
  const std::string expected = "anchor apple generic and (" +
                               identifierClause("com.dostrevel.vantorel.menubar") + " or " +
                               identifierClause("com.dostrevel.vantorel.macwidgets") + ")";
  EXPECT_EQ(codeSigningRequirement(reversed), expected);
}

TEST(CodeSigningRequirement, FixedMiddlePieceHasItsLength) {
  // The sum is 147: 13 up to the opening quote, 1 for X, 7 up to the inner parenthesis, 111 for
  // the fixed piece, 10 for the team, 1 for the dot, 1 for X again and 3 closing characters.
  const std::string clause = identifierClause("X");
  // "(identifier \"" + X + "\" and (" + 111-character piece + team "." X + "\"))"
  EXPECT_EQ(clause.size(), 13 + 1 + 7 + 111 + 10 + 1 + 1 + 3);
}

TEST(ServiceEndpoints, NamesAndFlags) {
  EXPECT_EQ(appServiceName.size(), 41U);
  EXPECT_EQ(widgetsServiceName.size(), 49U);
  // An ASSERT, because the lines below index both entries and must not run on a shorter table.
  ASSERT_EQ(endpoints.size(), 2U);
  EXPECT_EQ(endpoints[0].serviceName, appServiceName);
  EXPECT_TRUE(endpoints[0].readsActivationLock);
  EXPECT_EQ(endpoints[1].serviceName, widgetsServiceName);
  EXPECT_FALSE(endpoints[1].readsActivationLock);
  EXPECT_EQ(endpoints[1].allowedIdentifiers[0], "com.dostrevel.vantorel.macwidgets");
  EXPECT_EQ(endpoints[1].allowedIdentifiers[1], "com.dostrevel.vantorel.menubar");
}

}  // namespace
}  // namespace vantorel::agent
