#pragma once

#include <map>
#include <set>
#include <string>

namespace vantorel::agent::identity {

// What a client's verified signature says about its code. Only built from a signature
// whose CMS verified and whose stated hash matched the running executable; `anchored`
// tells whether the signer's chain also reached one of the installed trust anchors.
struct CodeIdentity {
  // The signing identifier, e.g. "com.dostrevel.vantorel"; compared exactly.
  std::string identifier;
  // Signed entitlements, name to text value, e.g. "com.apple.application-identifier".
  std::map<std::string, std::string> entitlements;
  // Object identifiers of the leaf certificate's extensions, in dotted form.
  std::set<std::string> leafExtensionOids;
  // The signer's certificate chain reached a trust anchor.
  bool anchored = false;

  friend bool operator==(const CodeIdentity&, const CodeIdentity&) = default;
};

}  // namespace vantorel::agent::identity
