#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::agent::testing {

// The agent admits only clients signed for the product family. This makes a throw-away
// authority with a trust folder of its own, for the test build of the agent
// (harnessArguments()), and signs copies of client programs with it. Nothing is
// written into the build tree's trust folder.
class ClientSigning {
 public:
  ClientSigning();
  ClientSigning(const ClientSigning&) = delete;
  ClientSigning& operator=(const ClientSigning&) = delete;
  ~ClientSigning();

  // A copy of `program` named `name`, signed as application `identifier` of the team.
  std::filesystem::path signedCopy(const std::filesystem::path& program, std::string_view name,
                                   std::string_view identifier);

  // The authority's own folder, as scripts/make-test-ca writes it.
  const std::filesystem::path& authorityFolder() const;
  // The folder holding the authority's certificate as the one anchor.
  const std::filesystem::path& trustFolder() const;
  // The harness's arguments that make it trust the authority: --trust FOLDER.
  std::vector<std::string> harnessArguments() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantorel::agent::testing
