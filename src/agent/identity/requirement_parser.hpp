#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent/identity/requirement.hpp"

namespace vantorel::agent::identity {

// Longest requirement text and deepest parenthesis nesting the parser takes; beyond
// them a text is refused rather than risking the stack.
inline constexpr std::size_t maxRequirementLength = std::size_t{64} * 1024;
inline constexpr std::size_t maxRequirementDepth = 32;

// Outcome of parsing a requirement text: the tree, or why and where it failed.
struct ParsedRequirement {
  std::optional<Requirement> requirement;
  // Empty on success; otherwise e.g. "at offset 12: expected \"generic\"".
  std::string error;
};

// Parses the subset of the code-signing requirement language that client requirements
// use. Grammar (whitespace separates tokens; `and` binds tighter than `or`):
//
//   requirement := or-expr end
//   or-expr     := and-expr { "or" and-expr }
//   and-expr    := primary { "and" primary }
//   primary     := "(" or-expr ")"
//                | "anchor" "apple" "generic"
//                | "identifier" [ "=" ] string
//                | "certificate" "leaf" "[" "field." oid "]" "exists"
//                | "entitlement" "[" string "]" "=" string
//   string      := '"' { any byte but '"' and '\' | '\' any byte } '"'
//   oid         := arc "." arc { "." arc }      arc := "0" | [1-9][0-9]*
//
// Keywords are case-sensitive. Anything else, an empty text, trailing tokens, a text
// longer than maxRequirementLength or nested deeper than maxRequirementDepth is an error.
ParsedRequirement parseRequirement(std::string_view text);

}  // namespace vantorel::agent::identity
