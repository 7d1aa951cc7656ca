#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::agent {

// The bundle information key that holds the program's release version.
inline constexpr std::string_view shortVersionKey = "CFBundleShortVersionString";

// The text value of "CFBundleShortVersionString" in a property list (XML or binary)
// whose top level is a dictionary. Absent when the document cannot be read, is not a
// dictionary, lacks the key, or holds a value that is not text there.
std::optional<std::string> shortVersionString(std::string_view infoPlist);

}  // namespace vantorel::agent
