#pragma once

#include <filesystem>
#include <iosfwd>

namespace vantorel::ctl {

// `verify`: reads the signature beside `executable` against the anchors in
// `trustFolder` and prints the identity it finds (identifier, entitlements, the leaf
// certificate's extensions, whether the chain reaches an anchor) and, for each of the
// agent's services, whether the identity satisfies its requirement. Returns the exit
// status: 0 when at least one service would admit the executable, 1 otherwise (with
// the reason on `err` when there is no identity at all).
int runVerify(const std::filesystem::path& executable, const std::filesystem::path& trustFolder,
              std::ostream& out, std::ostream& err);

}  // namespace vantorel::ctl
