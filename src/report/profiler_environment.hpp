#pragma once

#include <string>
#include <vector>

namespace vantorel::report {

// The environment a profiler runs with: every "NAME=value" entry of `parent` (a
// null-terminated array like `environ`) in order, except that LANG and LC_ALL are
// dropped wherever they occur and appended as "en_US.UTF-8", so the tool's output is
// English whatever the user's locale. Entries without "=" pass through unchanged.
std::vector<std::string> profilerEnvironment(const char* const* parent);

}  // namespace vantorel::report
