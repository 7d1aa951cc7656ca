/*
 * Cleans and interprets short text values taken from profiler output. Trimming works on UTF-8 from
 * both ends, decoding one sequence at a time and stopping at the first that is not white space or
 * not well formed; both cleanText and the Wi-Fi lookup rest on it. The view from cleanText points
 * into the caller's text and must not outlive it, whereas the Wi-Fi result points to constants.
 */
#include "report/profiler_text.hpp"

#include <array>
#include <string>

namespace vantorel::report {
namespace {

enum class Trim { spaces, spacesAndNewlines };

bool isSpaceSeparator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A tab is trimmed in either mode; only line and paragraph breaks depend on the choice.
bool isTrimmed(char32_t c, Trim which) {
  if (c == 0x09 || isSpaceSeparator(c)) {
    return true;
  }
  return which == Trim::spacesAndNewlines &&
         ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029);
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence text[pos, pos + length), or a
// value that is never white space when the bytes are not one.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
  constexpr char32_t invalid = 0xFFFFFFFF;
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t expected = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    expected = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    expected = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    expected = 4;
    c = lead & 0x07;
  } else {
    return invalid;
  }
  // Catches a sequence cut off by the end of the text, and a backward step that gathered too many
  // or too few bytes.
  if (length != expected) {
    return invalid;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!isContinuation(byte)) {
      return invalid;
    }
    // Each continuation adds six bits: E2 80 89 goes from 0x2 to 0x80 to 0x2009, a space
    // separator.
    c = (c << 6) | (byte & 0x3F);
  }
  // Overlong forms would let a disguised byte pass for white space.
  static constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
  // For example, C0 A0 yields 0x20, below the 0x80 that two bytes must reach, so it is not taken
  // for a space.
  return c < smallest[length] ? invalid : c;
}

// A stray continuation byte counts as one byte and an impossible lead as four; decode refuses
// both.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0xC0) {
    return 1;
  }
  if (lead < 0xE0) {
    return 2;
  }
  return lead < 0xF0 ? 3 : 4;
}

std::string_view trim(std::string_view text, Trim which) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto lead = static_cast<unsigned char>(text[begin]);
    // Capped so that decode never reads past the end of the text.
    const std::size_t length = std::min(sequenceLength(lead), text.size() - begin);
    if (!isTrimmed(decode(text, begin, length), which)) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` makes text that is all white space come out empty.
  while (end > begin) {
    // Step back to the lead byte of the last sequence; at most three continuations.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           isContinuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    if (!isTrimmed(decode(text, start, end - start), which)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string_view> cleanText(std::string_view text) {
  const std::string_view trimmed = trim(text, Trim::spacesAndNewlines);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return trimmed;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // The magnitude of the most negative value is one more than the largest positive.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the magnitude cannot overflow. With 922337203685477580 so
    // far, a positive number accepts a final 7 but refuses 8, while a negative one accepts 8.
    if (magnitude > (limit - digit) / 10) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    // Two's complement negation, well defined on the unsigned value.
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  return static_cast<std::int64_t>(magnitude);
}

// Drops every "802.11", splits the rest at slashes and picks by preference, not by list order:
// "802.11 a/b/g/n/ac" lists both "n" and "ac" and gives "ac".
std::optional<std::string_view> newestWifiStandard(std::string_view supportedModes) {
  static constexpr std::string_view marker = "802.11";
  std::string modes;
  modes.reserve(supportedModes.size());
  for (std::size_t pos = 0; pos < supportedModes.size();) {
    if (supportedModes.substr(pos, marker.size()) == marker) {
      pos += marker.size();
    } else {
      modes.push_back(supportedModes[pos++]);
    }
  }

  static constexpr std::array<std::string_view, 4> preference{"be", "ax", "ac", "n"};
  std::array<bool, preference.size()> listed{};
  const std::string_view rest = modes;
  // With `<=`, the empty piece after a trailing slash is visited too; `begin` then passes the size
  // and the loop ends.
  for (std::size_t begin = 0; begin <= rest.size();) {
    std::size_t end = rest.find('/', begin);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    const std::string_view piece = trim(rest.substr(begin, end - begin), Trim::spaces);
    for (std::size_t i = 0; i < preference.size(); ++i) {
      // Compares whole pieces, so "an" does not count as "n".
      listed[i] = listed[i] || piece == preference[i];
    }
    begin = end + 1;
  }
  for (std::size_t i = 0; i < preference.size(); ++i) {
    if (listed[i]) {
      return preference[i];
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::report
