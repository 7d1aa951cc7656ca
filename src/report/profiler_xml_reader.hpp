#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "report/profiler_sections.hpp"

namespace vantorel::report {

// Bounds on a profiler output that the reader still reads. A real report is some 30
// bytes of XML per element and a few levels deep; each bound is far beyond what the
// profiler writes and far below what would cost memory or time out of proportion.
inline constexpr std::size_t maxPlistDepth = 512;
inline constexpr std::size_t maxPlistElements = std::size_t{4} * 1024 * 1024;
// Memory held for the handlers: records and texts, roughly counted.
inline constexpr std::size_t maxRetainedBytes = std::size_t{32} * 1024 * 1024;
// Attributes in the whole document; a property list carries one (`<plist version>`).
inline constexpr std::size_t maxMarkupAttributes = 256;
// C0 control characters written raw (see below); a real report has none or a few.
inline constexpr std::size_t maxRawControls = 4096;

// Reads an XML property list in one pass, keeping only what the report's handlers
// look at (see ProfilerSection). The format, as the profiler writes it:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "...PropertyList-1.0.dtd">
//   <plist version="1.0">
//   <array> <dict> <key>_dataType</key> <string>SPHardwareDataType</string>
//                  <key>_items</key> <array> <dict>...</dict> </array> ... </dict>
//   </array>
//   </plist>
//
// Values are <string>, <integer>, <real>, <true/>, <false/>, <date>, <data>, <array>
// and <dict> (alternating <key> and value); a <key> outside a dictionary is a string.
// The <plist> element is optional, and values after its first one are ignored. Texts
// may use the five predefined entities, character references and CDATA sections, and,
// as the profiler's writer lets them through, C0 control characters other than NUL
// written raw, which XML itself does not allow. (A private-use character U+E001 to
// U+E01F reads as the control character of the same low bits.)
//
// Absent when the bytes are not such a property list (a binary property list, XML
// that is not well formed or not UTF-8, an unknown element, text between elements, a
// dictionary value without a key, a document type with declarations of its own, an
// undefined entity), when its root is not an array of dictionaries, or when it
// exceeds one of the bounds above.
std::optional<std::vector<ProfilerSection>> readProfilerSections(std::string_view xml);

}  // namespace vantorel::report
