#include "app/gtk/text_sample.hpp"

#include <glib.h>

#include <unordered_set>

namespace vantorel::app::gtk {

std::string distinctCharacters(const std::vector<std::string>& texts) {
  std::string sample;
  std::unordered_set<std::string_view> seen;
  for (const std::string& text : texts) {
    std::string_view rest = text;
    while (!rest.empty()) {
      // GLib's reading turns down what is not one well-formed character: a stray or
      // missing continuation, an overlong form, a surrogate, beyond U+10FFFF.
      const gunichar character =
          g_utf8_get_char_validated(rest.data(), static_cast<gssize>(rest.size()));
      if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
        rest.remove_prefix(1);
        continue;
      }
      const auto length = static_cast<std::size_t>(g_utf8_skip[static_cast<guchar>(rest[0])]);
      if (seen.insert(rest.substr(0, length)).second) {
        sample += rest.substr(0, length);
      }
      rest.remove_prefix(length);
    }
  }
  return sample;
}

}  // namespace vantorel::app::gtk
