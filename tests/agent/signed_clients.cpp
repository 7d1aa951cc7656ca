#include "signed_clients.hpp"

#include <unistd.h>

#include <string>

#include "agent/service_endpoints.hpp"
#include "test_authority.hpp"

namespace vantorel::agent::testing {

struct ClientSigning::State {
  identity::testing::TempDir folder;
  identity::testing::TestAuthority authority;
  std::filesystem::path anchor;
};

ClientSigning::ClientSigning() : state_(std::make_unique<State>()) {
  state_->authority =
      identity::testing::makeTestAuthority(state_->folder.path() / "authority", "Agent Tests");
  // Test programs running at the same time each install an anchor of their own name.
  const auto trust = std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "trust";
  std::filesystem::create_directories(trust);
  state_->anchor = trust / ("agent-tests-" + std::to_string(::getpid()) + ".pem");
  std::filesystem::copy_file(state_->authority.caPem(), state_->anchor,
                             std::filesystem::copy_options::overwrite_existing);
}

ClientSigning::~ClientSigning() {
  std::error_code ignored;
  std::filesystem::remove(state_->anchor, ignored);
}

std::filesystem::path ClientSigning::signedCopy(const std::filesystem::path& program,
                                                std::string_view name,
                                                std::string_view identifier) {
  auto copy = state_->folder.path() / std::string(name);
  identity::testing::copyExecutable(program, copy);
  identity::testing::sign(copy, identifier, teamIdentifier, state_->authority.credentials("leaf"));
  return copy;
}

}  // namespace vantorel::agent::testing
