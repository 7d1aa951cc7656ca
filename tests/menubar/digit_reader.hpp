#pragma once

#include <functional>
#include <string>

namespace vantorel::menubar::testing {

// Reads the panel number back from a picture: `inked(x, y)` says whether a pixel is part
// of the digits. The inked area is split into digits at empty columns, and each digit's
// three-by-five cells are sampled at their centres and matched against the glyphs the
// indicator draws with; "?" stands for a digit that matches none, "" for no ink at all.
// The picture may be scaled (a panel scales the pixmap nearest its icon size).
std::string readDigits(int width, int height, const std::function<bool(int x, int y)>& inked);

}  // namespace vantorel::menubar::testing
