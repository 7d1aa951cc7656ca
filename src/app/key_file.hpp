#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::app {

// Reading and editing text in the desktop's key-file format (the one GLib's GKeyFile and
// .desktop files use):
//
//   # comment
//   [Group]
//   key=value
//
// Blank lines and lines starting with '#' are comments; whitespace around keys, values and
// group names is ignored. Edits keep every other line as it was.

// The value of `key` in `group`; absent when either is missing. When a key repeats, the
// last one counts.
std::optional<std::string> keyFileValue(std::string_view text, std::string_view group,
                                        std::string_view key);

// `text` with `key` in `group` set to `value`: the key's existing lines are replaced by one,
// or the key is added at the end of the group, or the group is added at the end.
std::string withKeyFileValue(std::string_view text, std::string_view group, std::string_view key,
                             std::string_view value);

// "true"/"1" and "false"/"0"; absent for anything else.
std::optional<bool> parseKeyFileBoolean(std::string_view value);

}  // namespace vantorel::app
