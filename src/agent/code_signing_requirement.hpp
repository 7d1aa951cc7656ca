#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantorel::agent {

// The clause admitting one application identifier X (no team prefix): signing
// identifier X, the App Store marker extension on the leaf, and the entitlement
// "com.apple.application-identifier" equal to "<team>.X". X is inserted verbatim.
std::string identifierClause(std::string_view identifier);

// "anchor apple generic and (" + the clauses joined by " or " in list order + ")".
// `identifiers` must not be empty.
std::string codeSigningRequirement(std::span<const std::string_view> identifiers);

}  // namespace vantorel::agent
