#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::app::gtk {

// One font a window draws text in, relative to the user's font: its size in rem (the
// desktop's text size), its weight, and the OpenType features its glyphs are shaped with,
// as Pango takes them ("tnum 1"; empty for none).
struct TextFace {
  double rem = 1.0;
  int weight = 400;
  std::string features;

  bool operator==(const TextFace&) const = default;
};

// The faces the rules of a style sheet ask for: one for each rule that sets a font size in
// rem, a weight or a feature, with what it leaves unset at the initial values (1rem, 400,
// no feature); each face once, in the order of the rules. A rule that sizes its text in
// another unit or weighs it relative to its parent ("bolder") names no face: which one it
// is depends on where the rule applies.
std::vector<TextFace> textFacesOf(std::string_view rules);

}  // namespace vantorel::app::gtk
