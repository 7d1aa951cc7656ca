#pragma once

#include <chrono>
#include <string_view>

#include "report/hardware_report.hpp"

namespace vantorel::report {

// Turns the output of `system_profiler -xml <data types>` into a report read at
// `readAt`. The output is an XML property list (see readProfilerSections) of this
// shape:
//
//   <array>
//     <dict>
//       <key>_dataType</key> <string>SPHardwareDataType</string>
//       <key>_items</key>    <array> <dict>...one entry...</dict> ... </array>
//       ...
//     </dict>
//     ...one dictionary per data type...
//   </array>
//
// Hardware, displays, NVMe, AirPort and power sections are read; other sections and
// keys are ignored, and a data type that appears twice is read twice, the second
// section working on what the first left. Never fails: bytes that are not such a
// property list give a report with only `readAt`, and a missing or mistyped value
// leaves its fact absent; so does output beyond the reader's bounds. Memory stays
// within a small multiple of the output's size. Pure; safe to call from any thread.
HardwareReport parseProfilerOutput(std::string_view output,
                                   std::chrono::system_clock::time_point readAt);

}  // namespace vantorel::report
