/*
 * Sets up a signing authority in a temporary folder and signs copies of programs with it. The
 * constructor creates the authority and puts its CA certificate into a trust folder; signedCopy()
 * then signs with the authority's leaf credentials, and harnessArguments() hands on the trust
 * folder.
 */
#include "signed_clients.hpp"

#include <unistd.h>

#include <string>

#include "agent/service_endpoints.hpp"
#include "test_authority.hpp"

namespace vantorel::agent::testing {

// folder comes first, so it is built before and destroyed after the members that refer to places
// inside it.
struct ClientSigning::State {
  identity::testing::TempDir folder;
  identity::testing::TestAuthority authority;
  std::filesystem::path trust;
};

ClientSigning::ClientSigning() : state_(std::make_unique<State>()) {
  state_->authority =
      identity::testing::makeTestAuthority(state_->folder.path() / "authority", "Agent Tests");
  state_->trust = state_->folder.path() / "trust";
  std::filesystem::create_directories(state_->trust);
  std::filesystem::copy_file(state_->authority.caPem(), state_->trust / "agent-tests.pem");
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
ClientSigning::~ClientSigning() = default;

const std::filesystem::path& ClientSigning::authorityFolder() const {
  return state_->authority.folder;
}

const std::filesystem::path& ClientSigning::trustFolder() const {
  return state_->trust;
}

std::vector<std::string> ClientSigning::harnessArguments() const {
  return {"--trust", state_->trust.string()};
}

std::filesystem::path ClientSigning::signedCopy(const std::filesystem::path& program,
                                                std::string_view name,
                                                std::string_view identifier) {
  // Copies share one folder, so each needs a name of its own, different from "authority" and
  // "trust".
  auto copy = state_->folder.path() / std::string(name);
  identity::testing::copyExecutable(program, copy);
  identity::testing::sign(copy, identifier, teamIdentifier, state_->authority.credentials("leaf"));
  return copy;
}

}  // namespace vantorel::agent::testing
