#pragma once

#include <optional>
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

// Texts a window shows in one face.
struct FaceTexts {
  TextFace face;
  std::vector<std::string> texts;
};

// The face text of the style class `cssClass` gets from the rules whose selector (or one
// of whose selectors) is exactly ".cssClass": what they set of its size in rem, weight and
// features, later rules over earlier ones, over the initial values (1rem, 400, no
// feature). Absent when one of them sizes the text in another unit or weighs it relative
// to its parent ("bolder"): which face that is depends on where the text is.
std::optional<TextFace> faceOfClass(std::string_view rules, std::string_view cssClass);

}  // namespace vantorel::app::gtk
