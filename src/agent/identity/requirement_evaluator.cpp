/*
 * Decides whether a client's code identity meets a listener's requirement. The constructor parses
 * the text once and keeps either the tree or the error; later checks walk that tree recursively,
 * inner nodes calling back into satisfies and leaves reading one field of the identity.
 */
#include "agent/identity/requirement_evaluator.hpp"

#include <algorithm>
#include <type_traits>

#include "agent/identity/requirement_parser.hpp"

namespace vantorel::agent::identity {

bool satisfies(const Requirement& requirement, const CodeIdentity& identity) {
  return std::visit(
      [&identity](const auto& node) -> bool {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, AnchorGeneric>) {
          return identity.anchored;
        } else if constexpr (std::is_same_v<Node, IdentifierIs>) {
          return identity.identifier == node.identifier;
        } else if constexpr (std::is_same_v<Node, LeafFieldExists>) {
          return identity.leafExtensionOids.contains(node.oid);
        } else if constexpr (std::is_same_v<Node, EntitlementIs>) {
          const auto found = identity.entitlements.find(node.key);
          return found != identity.entitlements.end() && found->second == node.value;
        } else if constexpr (std::is_same_v<Node, AllOf>) {
          // all_of is true over an empty range, so the emptiness test keeps an AllOf without terms
          // from admitting everybody; any_of is already false there.
          return !node.terms.empty() && std::all_of(node.terms.begin(), node.terms.end(),
                                                    [&identity](const Requirement& term) {
                                                      return satisfies(term, identity);
                                                    });
        } else {
          // A node type added to the variant without its own branch stops the build here instead
          // of being treated as AnyOf.
          static_assert(std::is_same_v<Node, AnyOf>);
          return std::any_of(
              node.terms.begin(), node.terms.end(),
              [&identity](const Requirement& term) { return satisfies(term, identity); });
        }
      },
      requirement.node);
}

ClientRequirement::ClientRequirement(std::string_view text) : text_(text) {
  ParsedRequirement parsed = parseRequirement(text);
  requirement_ = std::move(parsed.requirement);
  error_ = std::move(parsed.error);
}

bool ClientRequirement::admits(const CodeIdentity& identity) const {
  return requirement_.has_value() && satisfies(*requirement_, identity);
}

}  // namespace vantorel::agent::identity
