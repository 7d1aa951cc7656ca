#include "app/gtk/text_sample.hpp"

#include <unordered_set>

namespace vantorel::app::gtk {

namespace {

// The length of the UTF-8 sequence that starts at `text[0]`; 0 when none does.
std::size_t sequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  // The second byte's range that leaves out overlong forms, surrogates and what lies
  // beyond U+10FFFF.
  const auto second = static_cast<unsigned char>(text[1]);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string distinctCharacters(const std::vector<std::string>& texts) {
  std::string sample;
  std::unordered_set<std::string_view> seen;
  for (const std::string& text : texts) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t length = sequenceLength(rest);
      if (length == 0) {
        rest.remove_prefix(1);
        continue;
      }
      const std::string_view character = rest.substr(0, length);
      if (seen.insert(character).second) {
        sample += character;
      }
      rest.remove_prefix(length);
    }
  }
  return sample;
}

}  // namespace vantorel::app::gtk
