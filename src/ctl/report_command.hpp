#pragma once

#include <iosfwd>
#include <string>

namespace vantorel::ctl {

// Parses `system_profiler -xml` output read from `file`, or from `in` when `file` is
// empty or "-", as if it had just been produced, and writes the report's JSON and a
// newline to `out`. Output that is not a profiler property list gives a report with
// no facts, as the agent would see it. Returns the exit status: 0, or 1 with a
// message on `err` when the input cannot be read.
int runReport(const std::string& file, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace vantorel::ctl
