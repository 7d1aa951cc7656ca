#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vantorel::agent::identity {

struct Requirement;

// `anchor apple generic`: the signer's chain reaches one of the installed trust anchors.
struct AnchorGeneric {
  friend bool operator==(const AnchorGeneric&, const AnchorGeneric&) = default;
};

// `identifier "X"`: the signing identifier is exactly X (case-sensitive).
struct IdentifierIs {
  std::string identifier;
  friend bool operator==(const IdentifierIs&, const IdentifierIs&) = default;
};

// `certificate leaf[field.OID] exists`: the leaf certificate carries an extension OID.
struct LeafFieldExists {
  std::string oid;
  friend bool operator==(const LeafFieldExists&, const LeafFieldExists&) = default;
};

// `entitlement["K"] = "V"`: the signed entitlement K is the text V exactly.
struct EntitlementIs {
  std::string key;
  std::string value;
  friend bool operator==(const EntitlementIs&, const EntitlementIs&) = default;
};

// `a and b and ...`: every term holds.
struct AllOf {
  std::vector<Requirement> terms;
  friend bool operator==(const AllOf&, const AllOf&) = default;
};

// `a or b or ...`: at least one term holds.
struct AnyOf {
  std::vector<Requirement> terms;
  friend bool operator==(const AnyOf&, const AnyOf&) = default;
};

// A parsed requirement: a tree whose inner nodes are AllOf / AnyOf with at least two
// terms each and whose leaves are the four tests above.
struct Requirement {
  std::variant<AnchorGeneric, IdentifierIs, LeafFieldExists, EntitlementIs, AllOf, AnyOf> node;
  friend bool operator==(const Requirement&, const Requirement&) = default;
};

}  // namespace vantorel::agent::identity
