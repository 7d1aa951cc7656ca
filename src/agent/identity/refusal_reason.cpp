/*
 * Turns each refusal reason into the fixed name a client receives.
 */
#include "agent/identity/refusal_reason.hpp"

namespace vantorel::agent::identity {

std::string_view refusalReasonName(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::unsignedCode:
      return "unsigned";
    case RefusalReason::badSignature:
      return "badSignature";
    case RefusalReason::untrusted:
      return "untrusted";
    case RefusalReason::requirementNotMet:
      return "requirementNotMet";
    case RefusalReason::otherUser:
      return "otherUser";
  }
  // Only a value outside the enumerators, such as one made by a cast, falls through to here.
  return "untrusted";
}

}  // namespace vantorel::agent::identity
