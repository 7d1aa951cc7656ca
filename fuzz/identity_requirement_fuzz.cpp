// Requirement texts: the parser must refuse or parse any bytes without crashing, and
// whatever it parses must evaluate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/identity/requirement_evaluator.hpp"
#include "agent/identity/requirement_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel::agent::identity;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedRequirement parsed = parseRequirement(text);
  if (parsed.requirement) {
    CodeIdentity identity;
    identity.identifier = "com.dostrevel.vantorel";
    identity.entitlements["com.apple.application-identifier"] = "5KD2WX7TMR.com.dostrevel.vantorel";
    identity.leafExtensionOids.insert("1.2.840.113635.100.6.1.9");
    identity.anchored = true;
    (void)satisfies(*parsed.requirement, identity);
  }
  return 0;
}
