#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/identity/code_identity.hpp"
#include "agent/identity/requirement.hpp"

namespace vantorel::agent::identity {

// Whether `identity` satisfies `requirement`. Pure; leaves compare exactly (no case
// folding, no prefix matching); an entitlement that is missing never matches.
bool satisfies(const Requirement& requirement, const CodeIdentity& identity);

// A listener's requirement, parsed once from its text. A text that does not parse
// leaves a requirement that nobody satisfies, so a mistake closes the door instead of
// opening it.
class ClientRequirement {
 public:
  explicit ClientRequirement(std::string_view text);

  bool admits(const CodeIdentity& identity) const;

  // False when the text did not parse; error() says why.
  bool valid() const { return requirement_.has_value(); }
  const std::string& error() const { return error_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::optional<Requirement> requirement_;
  std::string error_;
};

}  // namespace vantorel::agent::identity
