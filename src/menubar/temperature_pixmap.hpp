#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "menubar/thermometer_pixmap.hpp"

namespace vantorel::menubar {

// Whether the panel behind the icon is light or dark, as far as the desktop says.
enum class PanelTone { light, dark };

// The digit font of the panel number: each digit on a grid three cells wide and five
// tall, rows top to bottom, a row's three cells in its lowest three bits (4 = left).
// Whole cells scale to whole pixels, so the strokes stay sharp at every size.
inline constexpr int glyphColumns = 3;
inline constexpr int glyphRows = 5;
using DigitGlyph = std::array<std::uint8_t, glyphRows>;
const DigitGlyph& digitGlyph(int digit);

// The whole degrees shown for a chip temperature: rounded as the label rounds them;
// absent where the number would not fit or means nothing (not finite, below 0, above 999).
std::optional<int> panelNumber(std::optional<double> celsius);

// `number` (0 to 999) drawn as large as it fits into a `size`-pixel square, centred: the
// panel's foreground colour for `tone`, edged by a thin halo of the opposite colour so
// it still reads where the tone was guessed wrong.
Pixmap temperaturePixmap(int size, int number, PanelTone tone);

}  // namespace vantorel::menubar
