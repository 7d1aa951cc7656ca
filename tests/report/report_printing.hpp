#pragma once

#include <ostream>

#include "report/hardware_report.hpp"
#include "report/report_coding.hpp"

namespace vantorel::report {

// Lets failed expectations show a report as its JSON rather than as raw bytes.
inline void PrintTo(const HardwareReport& report, std::ostream* os) {
  *os << encodeReport(report);
}

}  // namespace vantorel::report
