/*
 * Builds the requirement text from one clause per identifier, joined under a single anchor
 * condition.
 */
#include "agent/code_signing_requirement.hpp"

#include "agent/service_endpoints.hpp"

namespace vantorel::agent {

std::string identifierClause(std::string_view identifier) {
  std::string clause = "(identifier \"";
  clause += identifier;
  clause +=
      "\" and (certificate leaf[field.1.2.840.113635.100.6.1.9] exists and "
      "entitlement[\"com.apple.application-identifier\"] = \"";
  clause += teamIdentifier;
  clause += '.';
  clause += identifier;
  clause += "\"))";
  return clause;
}

std::string codeSigningRequirement(std::span<const std::string_view> identifiers) {
  // "and" binds tighter than "or", so without the parentheses the anchor would be demanded of the
  // first clause only. Two identifiers give: anchor apple generic and (A or B).
  std::string requirement = "anchor apple generic and (";
  bool first = true;
  for (const auto identifier : identifiers) {
    if (!first) {
      requirement += " or ";
    }
    requirement += identifierClause(identifier);
    first = false;
  }
  requirement += ')';
  return requirement;
}

}  // namespace vantorel::agent
