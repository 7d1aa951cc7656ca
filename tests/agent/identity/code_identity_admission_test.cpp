/*
 * Checks which verdict and which log line a client gets when the process behind its connection
 * cannot be established. A fake inspector stands in for the real one and picks its failure by
 * descriptor number, so no socket or process is needed. Each fixture wires that inspector to an
 * admission object whose log callback fills a vector, and the tests compare the verdicts with the
 * collected lines.
 */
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

// Peers that cannot be established, each failing the way it is told to.
class UnknownPeers final : public PeerInspector {
 public:
  // The descriptor serves only as a key: -2 and -3 pick a special failure, and other numbers get
  // the plain one. The last field is true for the shortage alone, the case the table below expects
  // to end as unavailable, not refused.
  PeerLookup inspect(int fd) const override {
    if (fd == shortOfDescriptors) {
      return {std::nullopt, "no process handle: Too many open files", RefusalReason::untrusted,
              true};
    }
    if (fd == anotherUser) {
      return {std::nullopt, "pid 7 runs as uid 1001, not 1000", RefusalReason::otherUser, false};
    }
    return {std::nullopt, "no such peer", RefusalReason::untrusted, false};
  }
  PeerLookup inspectSender(const SenderCredentials&) const override { return inspect(-1); }
  bool runsAdmitted(const SenderCredentials&, const AdmittedProcess&) const override {
    return false;
  }
  // Negative, so neither can be the number of an open descriptor, and distinct from the -1 used
  // for a plain unknown peer.
  static constexpr int shortOfDescriptors = -2;
  static constexpr int anotherUser = -3;
};

struct Fixture {
  std::vector<std::string> lines;
  // The log callback captures `this`, so a fixture must stay where it was built: in a copy it
  // would still write to the first one's lines. Declared after `lines`, which therefore outlives
  // this pointer.
  std::shared_ptr<CodeIdentityAdmission> admissionPointer = std::make_shared<CodeIdentityAdmission>(
      std::make_shared<CodeIdentityReader>(std::make_shared<TrustAnchors>()),
      std::make_shared<UnknownPeers>(),
      [this](std::string_view line) { lines.emplace_back(line); });
  CodeIdentityAdmission& admission = *admissionPointer;

  // Turns the callback into a return value, which works only if it runs before admit() returns. If
  // it does not, the fallback verdict of admitted also fails the callers' comparisons.
  AdmissionVerdict admit(int fd, const ListenerPolicy& policy) {
    std::optional<AdmissionVerdict> verdict;
    admission.admit(fd, policy, [&](AdmissionVerdict decided) { verdict = std::move(decided); });
    EXPECT_TRUE(verdict) << "decided at once without runners";
    return verdict.value_or(AdmissionVerdict::admit());
  }
};

TEST(CodeIdentityAdmission, SaysAtStartWhichRequirementDoesNotParse) {
  Fixture fixture;
  EXPECT_TRUE(
      fixture.admission.addListener(appServiceName, codeSigningRequirement(appClientIdentifiers)));
  EXPECT_TRUE(fixture.lines.empty());

  // The parenthesis is never closed, so parsing must fail.
  EXPECT_FALSE(fixture.admission.addListener("broken", "anchor apple generic and ("));
  ASSERT_EQ(fixture.lines.size(), 1U);
  EXPECT_THAT(fixture.lines[0], HasSubstr("broken: the client requirement does not parse"));
  EXPECT_THAT(fixture.lines[0], HasSubstr("every client will be refused"));
}

TEST(CodeIdentityAdmission, RefusalNamesTheServiceAndIsRateLimited) {
  Fixture fixture;
  const ListenerPolicy policy{
      std::string(widgetsServiceName), {}, codeSigningRequirement(widgetsClientIdentifiers), false};
  EXPECT_EQ(fixture.admit(-1, policy).outcome, AdmissionVerdict::Outcome::refused);
  // Refused just like the first; only its log line is held back.
  EXPECT_EQ(fixture.admit(-1, policy).outcome, AdmissionVerdict::Outcome::refused);
  EXPECT_THAT(fixture.lines, ElementsAre("refused a client: " + std::string(widgetsServiceName) +
                                         ": no such peer"));
}

TEST(CodeIdentityAdmission, TellsTheReasonAndNeverCountsAShortageAsARefusal) {
  struct Case {
    const char* name;
    int fd;
    AdmissionVerdict::Outcome outcome;
    RefusalReason reason;
    const char* logged;
  };
  const Case cases[] = {
      {"peer unknown", -1, AdmissionVerdict::Outcome::refused, RefusalReason::untrusted,
       "refused a client: "},
      {"another user", UnknownPeers::anotherUser, AdmissionVerdict::Outcome::refused,
       RefusalReason::otherUser, "refused a client: "},
      // Out of descriptors says nothing about the client: closed untold, logged apart.
      {"the agent short of descriptors", UnknownPeers::shortOfDescriptors,
       AdmissionVerdict::Outcome::unavailable, RefusalReason::untrusted,
       "could not check a client: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that rate limiting in one cannot swallow the line expected
    // in the next.
    Fixture fixture;
    const ListenerPolicy policy{
        std::string(appServiceName), {}, codeSigningRequirement(appClientIdentifiers), true};
    const AdmissionVerdict verdict = fixture.admit(c.fd, policy);
    EXPECT_EQ(verdict.outcome, c.outcome);
    // A reason means something only with a refusal; the one in the shortage row is never compared.
    if (c.outcome == AdmissionVerdict::Outcome::refused) {
      EXPECT_EQ(verdict.reason, c.reason);
    }
    ASSERT_EQ(fixture.lines.size(), 1U);
    EXPECT_THAT(fixture.lines[0], ::testing::StartsWith(c.logged));
  }
}

}  // namespace
}  // namespace vantorel::agent::identity
