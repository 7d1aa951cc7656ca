#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::report {

// The text with white space and line breaks removed from both ends: the Unicode space
// separators, the line and paragraph separators, tab, U+000A to U+000D and U+0085.
// Absent when nothing is left. A byte that does not start a valid UTF-8 sequence is
// kept, like any other character that is not white space.
std::optional<std::string_view> cleanText(std::string_view text);

// A signed 64-bit integer when the whole text is an optional "+" or "-" and one or
// more ASCII digits, and the value fits; absent otherwise (spaces included).
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// The newest Wi-Fi standard among an interface's supported modes text, such as
// "802.11 a/b/g/n/ac/ax": every "802.11" is removed, the rest split at "/", each piece
// trimmed of space separators and tabs, and the first of "be", "ax", "ac", "n" found
// among the pieces wins. Absent when none of them is listed.
std::optional<std::string_view> newestWifiStandard(std::string_view supportedModes);

}  // namespace vantorel::report
