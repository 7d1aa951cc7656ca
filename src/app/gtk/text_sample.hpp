#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::app::gtk {

// Every character of `texts` once, in the order they first appear (UTF-8 in, UTF-8 out):
// one short text that needs the same glyphs and fallback fonts as all of them. A byte
// that begins no valid sequence is left out.
std::string distinctCharacters(const std::vector<std::string>& texts);

}  // namespace vantorel::app::gtk
