/*
 * Translates refusal reasons to and from their wire names and into sentences for a person. Both
 * name lookups search one table, so they stay each other's inverse, while the sentences come from
 * a separate switch.
 */
#include "client/result.hpp"

#include <array>
#include <utility>

namespace vantorel::client {
namespace {

// RefusalReason::unknown has no entry, as it stands for whatever is not listed. A new reason needs
// an entry here, a larger array size and a case in describeRefusal.
constexpr std::array<std::pair<RefusalReason, std::string_view>, 5> names{{
    {RefusalReason::unsignedCode, "unsigned"},
    {RefusalReason::badSignature, "badSignature"},
    {RefusalReason::untrusted, "untrusted"},
    {RefusalReason::requirementNotMet, "requirementNotMet"},
    {RefusalReason::otherUser, "otherUser"},
}};

}  // namespace

std::string_view refusalReasonName(RefusalReason reason) {
  for (const auto& [value, name] : names) {
    if (value == reason) {
      return name;
    }
  }
  return "unknown";
}

// The match is exact and case-sensitive: "otherUser" is found, "otheruser" gives unknown.
RefusalReason refusalReasonFromName(std::string_view name) {
  for (const auto& [value, text] : names) {
    if (text == name) {
      return value;
    }
  }
  return RefusalReason::unknown;
}

std::string_view describeRefusal(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::unsignedCode:
      return "this program is not signed";
    case RefusalReason::badSignature:
      return "this program's signature does not match it";
    case RefusalReason::untrusted:
      return "this program is not signed by an authority the agent trusts";
    case RefusalReason::requirementNotMet:
      return "this program is not one the agent serves on this socket";
    case RefusalReason::otherUser:
      return "this program runs as another user than the agent";
    // Without a default label, a compiler can warn when an enumerator has no case.
    case RefusalReason::unknown:
      break;
  }
  return "the agent gave a reason this program does not know";
}

}  // namespace vantorel::client
