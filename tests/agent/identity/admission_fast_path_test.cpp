// Known clients are decided on the probe, never behind checks of unknown ones: with
// every signature check held up, a client the cache knows is still admitted at once,
// and unknown clients beyond the bound are turned away untold rather than stalling
// the listener.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/code_signing_requirement.hpp"
#include "agent/identity/code_identity_admission.hpp"
#include "agent/service_endpoints.hpp"
#include "test_authority.hpp"

namespace vantorel::agent::identity {
namespace {

using testing::makeTestAuthority;
using testing::readText;
using testing::sign;
using testing::TempDir;
using testing::writeText;

// Each "socket" is an index into a list of executables, which run as this user.
class ListedPeers final : public PeerInspector {
 public:
  std::vector<std::filesystem::path> executables;

  PeerLookup inspect(int fd) const override {
    const auto& path = executables.at(static_cast<std::size_t>(fd));
    PeerExecutable peer;
    peer.pid = 1000 + fd;
    peer.uid = ::geteuid();
    peer.executable = openForReading(path);
    peer.path = path;
    return {std::move(peer), {}, RefusalReason::untrusted, false};
  }
  PeerLookup inspectSender(const SenderCredentials& sender) const override {
    return inspect(sender.pid);
  }
  bool runsAdmitted(const SenderCredentials&, const AdmittedProcess&) const override {
    return false;
  }
};

TEST(AdmissionFastPath, AKnownClientIsNeverHeldUpByChecksOfUnknownOnes) {
  TempDir dir;
  const auto authority = makeTestAuthority(dir.path() / "ca", "Fast path");
  auto anchors = std::make_shared<TrustAnchors>();
  ASSERT_EQ(anchors->addPem(readText(authority.caPem())), 1U);
  auto peers = std::make_shared<ListedPeers>();
  const auto known = dir.path() / "known";
  writeText(known, "a known client");
  sign(known, appClientIdentifiers[0], teamIdentifier, authority.credentials("leaf"));
  peers->executables.push_back(known);
  const std::size_t strangers = maxFreshChecks + maxFreshChecksWaiting + 1;
  for (std::size_t i = 0; i < strangers; ++i) {
    const auto stranger = dir.path() / ("stranger" + std::to_string(i));
    writeText(stranger, "a stranger");
    writeText(signaturePathFor(stranger), "not a signature");
    peers->executables.push_back(stranger);
  }

  // Signature checks wait here until the test lets them run.
  std::vector<std::function<void()>> held;
  std::vector<std::string> lines;
  const auto admission = std::make_shared<CodeIdentityAdmission>(
      std::make_shared<CodeIdentityReader>(anchors), peers,
      [&](std::string_view line) { lines.emplace_back(line); },
      [&](std::function<void()> task) { held.push_back(std::move(task)); });
  const ListenerPolicy policy{
      std::string(appServiceName), {}, codeSigningRequirement(appClientIdentifiers), true};
  const auto runHeld = [&] {
    while (!held.empty()) {
      auto tasks = std::exchange(held, {});
      for (auto& task : tasks) {
        task();
      }
    }
  };
  std::vector<std::optional<AdmissionVerdict>> verdicts(peers->executables.size());
  const auto admit = [&](int fd) {
    admission->admit(fd, policy, [&verdicts, fd](AdmissionVerdict verdict) {
      verdicts[static_cast<std::size_t>(fd)] = std::move(verdict);
    });
  };

  // Its first check goes the long way.
  admit(0);
  EXPECT_FALSE(verdicts[0]);
  runHeld();
  ASSERT_TRUE(verdicts[0]);
  EXPECT_EQ(verdicts[0]->outcome, AdmissionVerdict::Outcome::admitted);

  for (int fd = 1; fd < static_cast<int>(strangers); ++fd) {
    admit(fd);
    EXPECT_FALSE(verdicts[static_cast<std::size_t>(fd)]) << "held or waiting: " << fd;
  }
  EXPECT_EQ(held.size(), maxFreshChecks);
  admit(static_cast<int>(strangers));
  ASSERT_TRUE(verdicts[strangers]) << "beyond the bound";
  EXPECT_EQ(verdicts[strangers]->outcome, AdmissionVerdict::Outcome::unavailable);

  verdicts[0].reset();
  admit(0);
  ASSERT_TRUE(verdicts[0]) << "decided on the probe, with every check held";
  EXPECT_EQ(verdicts[0]->outcome, AdmissionVerdict::Outcome::admitted);

  runHeld();
  for (std::size_t fd = 1; fd < strangers; ++fd) {
    ASSERT_TRUE(verdicts[fd]) << fd;
    EXPECT_EQ(verdicts[fd]->outcome, AdmissionVerdict::Outcome::refused) << fd;
    EXPECT_EQ(verdicts[fd]->reason, RefusalReason::badSignature) << fd;
  }
  // A stranger seen lately is answered from the cache, on the probe too.
  const int latest = static_cast<int>(strangers) - 1;
  verdicts[static_cast<std::size_t>(latest)].reset();
  admit(latest);
  EXPECT_EQ(held.size(), 0U);
  ASSERT_TRUE(verdicts[static_cast<std::size_t>(latest)]);
  EXPECT_EQ(verdicts[static_cast<std::size_t>(latest)]->outcome,
            AdmissionVerdict::Outcome::refused);
}

}  // namespace
}  // namespace vantorel::agent::identity
