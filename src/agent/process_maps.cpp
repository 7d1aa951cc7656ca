/*
 * Parses two texts from /proc: a maps listing into the mappings a process may run code from, and a
 * status text into the pid of its tracer. codeMappings passes each line to readLine, drops those
 * without execute permission and folds repeats through addCodeMapping. One line that does not
 * parse makes the whole result absent, so a caller never mistakes part of a listing for all of it.
 */
#include "agent/process_maps.hpp"

#include <algorithm>
#include <charconv>

namespace vantorel::agent {
namespace {

// The next field of `line` separated by spaces, taken off its front.
std::string_view nextField(std::string_view& line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  // For the last field find gives npos, which min turns into the length of the line. The space
  // after a field stays in `line` and is skipped by the next call.
  const auto end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// from_chars stops at the first character that is no digit of the base, so "12ab" in base 10 fails
// on stop == end, though `value` may already hold 12. Signs aside, only digits pass: no "0x", no
// leading space.
template <typename T>
bool readNumber(std::string_view text, T& value, int base) {
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && error == std::errc() && stop == end;
}

// One line; absent when it is not a mapping, false in `code` when it runs no code.
std::optional<CodeMapping> readLine(std::string_view line, bool& code) {
  const std::string_view range = nextField(line);
  const std::string_view permissions = nextField(line);
  const std::string_view offset = nextField(line);
  const std::string_view device = nextField(line);
  const std::string_view inode = nextField(line);
  // The major and minor numbers are hexadecimal, the inode decimal: "fe:00" gives 254 and 0.
  const auto colon = device.find(':');
  CodeMapping mapping;
  unsigned long long offsetValue = 0;
  unsigned long long inodeValue = 0;
  if (range.find('-') == std::string_view::npos || permissions.size() != 4 ||
      colon == std::string_view::npos || !readNumber(offset, offsetValue, 16) ||
      !readNumber(device.substr(0, colon), mapping.deviceMajor, 16) ||
      !readNumber(device.substr(colon + 1), mapping.deviceMinor, 16) ||
      !readNumber(inode, inodeValue, 10)) {
    return std::nullopt;
  }
  // The length check above makes index 2 valid; in "r-xp" it is the 'x'.
  code = permissions[2] == 'x';
  mapping.inode = static_cast<ino_t>(inodeValue);
  // The path runs to the end of the line, spaces included.
  const auto start = line.find_first_not_of(' ');
  mapping.path = start == std::string_view::npos ? std::string() : std::string(line.substr(start));
  return mapping;
}

}  // namespace

bool CodeMapping::kernelCode() const {
  // The inode test keeps a real file from counting as kernel code by its name alone.
  return inode == 0 && (path == "[vdso]" || path == "[vsyscall]");
}

void addCodeMapping(std::vector<CodeMapping>& mappings, CodeMapping mapping) {
  // Inode 0 identifies no file, so such mappings are added each time. The path is compared too:
  // one file mapped under two paths gives two entries.
  const bool seen =
      mapping.inode != 0 && std::any_of(mappings.begin(), mappings.end(), [&](const auto& known) {
        return known.inode == mapping.inode && known.deviceMajor == mapping.deviceMajor &&
               known.deviceMinor == mapping.deviceMinor && known.path == mapping.path;
      });
  if (!seen) {
    mappings.push_back(std::move(mapping));
  }
}

std::optional<std::vector<CodeMapping>> codeMappings(std::string_view maps) {
  std::vector<CodeMapping> result;
  while (!maps.empty()) {
    const auto end = std::min(maps.find('\n'), maps.size());
    const std::string_view line = maps.substr(0, end);
    // A last line without a newline has end == size, and remove_prefix must not go past the end of
    // the view.
    maps.remove_prefix(std::min(end + 1, maps.size()));
    if (line.empty()) {
      continue;
    }
    bool code = false;
    auto mapping = readLine(line, code);
    if (!mapping) {
      return std::nullopt;
    }
    if (!code) {
      continue;
    }
    addCodeMapping(result, std::move(*mapping));
  }
  return result;
}

std::optional<pid_t> tracerPid(std::string_view status) {
  constexpr std::string_view key = "TracerPid:";
  std::size_t at = 0;
  while (at < status.size()) {
    const auto end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    // This may lie one past the end of the text; the loop condition then stops before substr is
    // called with it.
    at = end + 1;
    if (!line.starts_with(key)) {
      continue;
    }
    line.remove_prefix(key.size());
    // A tab usually follows the key: "TracerPid:\t0" gives 0. The first line with the key decides,
    // and an unreadable number there makes the result absent.
    const auto digits = line.find_first_not_of(" \t");
    pid_t value = 0;
    if (digits == std::string_view::npos || !readNumber(line.substr(digits), value, 10)) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace vantorel::agent
