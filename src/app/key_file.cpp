/*
 * Reads and edits key-file text held in memory. Both the lookup and the edit split the text into
 * line views and walk them once, while group headers switch a flag that decides whether the
 * entries below them count. The lookup copies out its match; the edit collects a new list of lines
 * and joins it at the end. The views point into the caller's text, which must stay alive during
 * the walk.
 */
#include "app/key_file.hpp"

#include <utility>
#include <vector>

namespace vantorel::app {

namespace {

// '\r' counts as blank, so headers and entries in text with CRLF line ends still match.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A final line break adds no empty line: "a\n" gives one line, "a\n\nb" gives three.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const auto end = text.find('\n');
    result.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return result;
}

// The group a header line opens, if it is one.
std::optional<std::string_view> groupHeader(std::string_view line) {
  line = trimmed(line);
  // The size test guards front() and back() against an empty line.
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    return trimmed(line.substr(1, line.size() - 2));
  }
  return std::nullopt;
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

std::optional<Entry> entry(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') {
    return std::nullopt;
  }
  // Only the first '=' splits, so "a=b=c" has the key "a" and the value "b=c".
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  return Entry{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))};
}

}  // namespace

std::optional<std::string> keyFileValue(std::string_view text, std::string_view group,
                                        std::string_view key) {
  std::optional<std::string> found;
  bool inGroup = false;
  for (const std::string_view line : lines(text)) {
    if (const auto header = groupHeader(line)) {
      inGroup = *header == group;
      continue;
    }
    if (!inGroup) {
      continue;
    }
    if (const auto pair = entry(line); pair && pair->key == key) {
      // Overwriting instead of returning lets the last match win, even across a group that appears
      // twice.
      found = std::string(pair->value);
    }
  }
  return found;
}

std::string withKeyFileValue(std::string_view text, std::string_view group, std::string_view key,
                             std::string_view value) {
  const std::string newLine = std::string(key) + "=" + std::string(value);
  std::vector<std::string> out;
  bool inGroup = false;
  bool groupSeen = false;
  bool written = false;
  // Where the current group's last non-blank line sits, to append after it.
  std::size_t groupEnd = 0;
  for (const std::string_view line : lines(text)) {
    if (const auto header = groupHeader(line)) {
      // The group ends without the key. For y=2 in "[A]", "x=1", "", "[B]", groupEnd is 2, so the
      // new line lands after "x=1" and the blank line still separates the groups.
      if (inGroup && !written) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(groupEnd), newLine);
        written = true;
      }
      inGroup = *header == group;
      groupSeen = groupSeen || inGroup;
      out.emplace_back(line);
      groupEnd = out.size();
      continue;
    }
    if (inGroup) {
      if (const auto pair = entry(line); pair && pair->key == key) {
        if (!written) {
          out.push_back(newLine);
          written = true;
          groupEnd = out.size();
        }
        continue;  // later repeats of the key go
      }
    }
    out.emplace_back(line);
    if (inGroup && !trimmed(line).empty()) {
      groupEnd = out.size();
    }
  }
  // The last group has no header after it to trigger the insertion above.
  if (inGroup && !written) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(groupEnd), newLine);
    written = true;
  }
  if (!groupSeen) {
    if (!out.empty() && !trimmed(out.back()).empty()) {
      out.emplace_back();
    }
    // Put together piece by piece: GCC 12 takes `"[" + std::string(group)` (an insert at
    // the front) for an overlapping copy and warns with -Wrestrict in optimised builds.
    std::string header = "[";
    header += group;
    header += ']';
    out.push_back(std::move(header));
    out.push_back(newLine);
  }
  std::string result;
  // Each line gets a line break, so text that lacked a final one gains it.
  for (const std::string& line : out) {
    result.append(line).append("\n");
  }
  return result;
}

std::optional<bool> parseKeyFileBoolean(std::string_view value) {
  if (value == "true" || value == "1") {
    return true;
  }
  if (value == "false" || value == "0") {
    return false;
  }
  return std::nullopt;
}

}  // namespace vantorel::app
