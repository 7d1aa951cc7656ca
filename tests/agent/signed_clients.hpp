#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace vantorel::agent::testing {

// The agent admits only clients signed for the product family. For as long as it
// lives, this installs a throw-away authority as a trust anchor of the build tree's
// program and signs copies of client programs with it.
class ClientSigning {
 public:
  ClientSigning();
  ClientSigning(const ClientSigning&) = delete;
  ClientSigning& operator=(const ClientSigning&) = delete;
  ~ClientSigning();

  // A copy of `program` named `name`, signed as application `identifier` of the team.
  std::filesystem::path signedCopy(const std::filesystem::path& program, std::string_view name,
                                   std::string_view identifier);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantorel::agent::testing
