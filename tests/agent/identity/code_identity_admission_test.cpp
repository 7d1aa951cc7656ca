#include "agent/identity/code_identity_admission.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/code_signing_requirement.hpp"
#include "agent/service_endpoints.hpp"

namespace vantorel::agent::identity {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UnknownPeers final : public PeerInspector {
 public:
  PeerLookup inspect(int) const override { return {std::nullopt, "no such peer"}; }
};

struct Fixture {
  std::vector<std::string> lines;
  CodeIdentityAdmission admission{
      std::make_shared<CodeIdentityReader>(std::make_shared<TrustAnchors>()),
      std::make_shared<UnknownPeers>(),
      [this](std::string_view line) { lines.emplace_back(line); }};
};

TEST(CodeIdentityAdmission, SaysAtStartWhichRequirementDoesNotParse) {
  Fixture fixture;
  EXPECT_TRUE(
      fixture.admission.addListener(appServiceName, codeSigningRequirement(appClientIdentifiers)));
  EXPECT_TRUE(fixture.lines.empty());

  EXPECT_FALSE(fixture.admission.addListener("broken", "anchor apple generic and ("));
  ASSERT_EQ(fixture.lines.size(), 1U);
  EXPECT_THAT(fixture.lines[0], HasSubstr("broken: the client requirement does not parse"));
  EXPECT_THAT(fixture.lines[0], HasSubstr("every client will be refused"));
}

TEST(CodeIdentityAdmission, RefusalNamesTheServiceAndIsRateLimited) {
  Fixture fixture;
  const ListenerPolicy policy{
      std::string(widgetsServiceName), {}, codeSigningRequirement(widgetsClientIdentifiers), false};
  EXPECT_FALSE(fixture.admission.admit(-1, policy));
  EXPECT_FALSE(fixture.admission.admit(-1, policy));
  EXPECT_THAT(fixture.lines, ElementsAre("refused a client: " + std::string(widgetsServiceName) +
                                         ": no such peer"));
}

}  // namespace
}  // namespace vantorel::agent::identity
