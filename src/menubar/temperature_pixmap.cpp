/*
 * Rounds a temperature to a number the panel can hold and draws it as an ARGB image. The drawing
 * picks the largest whole-number scale that fits, marks the pixels the digits cover in a mask,
 * then colours each pixel from that mask and its neighbours. The mask has to be complete before
 * colouring starts, because a pixel's halo depends on ink on every side of it.
 */
#include "menubar/temperature_pixmap.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace vantorel::menubar {

namespace {

constexpr std::array<DigitGlyph, 10> glyphs{{
    {0b111, 0b101, 0b101, 0b101, 0b111},  // 0
    {0b010, 0b110, 0b010, 0b010, 0b111},  // 1
    {0b111, 0b001, 0b111, 0b100, 0b111},  // 2
    {0b111, 0b001, 0b011, 0b001, 0b111},  // 3
    {0b101, 0b101, 0b111, 0b001, 0b001},  // 4
    {0b111, 0b100, 0b111, 0b001, 0b111},  // 5
    {0b111, 0b100, 0b111, 0b101, 0b111},  // 6
    {0b111, 0b001, 0b010, 0b010, 0b010},  // 7
    {0b111, 0b101, 0b111, 0b101, 0b111},  // 8
    {0b111, 0b101, 0b111, 0b001, 0b111},  // 9
}};

// A pixel of halo on each side of the digits.
constexpr int halo = 1;

struct Ink {
  std::uint8_t grey;
  std::uint8_t haloGrey;
  std::uint8_t haloAlpha;
};

// Adwaita's foreground greys: near-black on light panels, near-white on dark ones.
Ink inkFor(PanelTone tone) {
  // The halo takes the opposite shade at alpha 0xa0, about 63 percent, so the panel shows through
  // it.
  return tone == PanelTone::light ? Ink{0x24, 0xff, 0xa0} : Ink{0xf6, 0x00, 0xa0};
}

struct Layout {
  int scale;  // pixels per glyph cell
  int gap;    // pixels between digits
};

// Half a cell, but at least one pixel, so digits never touch: scale 1 gives 1, scale 4 gives 2.
int gapFor(int scale) {
  return std::max(1, scale / 2);
}

// There is one gap fewer than digits: two digits at scale 3 take 2*3*3 + 1*1 = 19 pixels.
int widthOf(int digits, Layout layout) {
  return digits * glyphColumns * layout.scale + (digits - 1) * layout.gap;
}

// Tries growing scales until one overflows, and returns the last that fitted. For size 22 and two
// digits, scale 3 needs 19 + 2 = 21 and fits, while scale 4 needs 26 + 2 = 28 and does not. If
// even scale 1 is too large, it is returned all the same.
Layout layoutFor(int size, int digits) {
  Layout best{1, 1};
  for (int scale = 1;; ++scale) {
    const Layout candidate{scale, gapFor(scale)};
    if (widthOf(digits, candidate) + 2 * halo > size || glyphRows * scale + 2 * halo > size) {
      return best;
    }
    best = candidate;
  }
}

}  // namespace

const DigitGlyph& digitGlyph(int digit) {
  return glyphs.at(static_cast<std::size_t>(std::clamp(digit, 0, 9)));
}

std::optional<int> panelNumber(std::optional<double> celsius) {
  if (!celsius || !std::isfinite(*celsius)) {
    return std::nullopt;
  }
  const double rounded = std::nearbyint(*celsius);
  // Testing the sign bit also rejects -0.0, so -0.4 gives no number. At the top, 999.4 is shown as
  // 999 and 999.6 is dropped.
  if (std::signbit(rounded) || rounded > 999.0) {
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

Pixmap temperaturePixmap(int size, int number, PanelTone tone) {
  size = std::max(size, 1);
  const std::string digits = std::to_string(std::clamp(number, 0, 999));
  const int count = static_cast<int>(digits.size());
  const Layout layout = layoutFor(size, count);
  // Negative when the digits are wider than the square, as with two digits at size 4: (4 - 7) / 2
  // = -1.
  const int left = (size - widthOf(count, layout)) / 2;
  const int top = (size - glyphRows * layout.scale) / 2;

  // Which pixels the digits cover, then the halo around them.
  std::vector<bool> ink(static_cast<std::size_t>(size) * size, false);
  for (int index = 0; index < count; ++index) {
    const DigitGlyph& glyph = digitGlyph(digits[static_cast<std::size_t>(index)] - '0');
    const int glyphLeft = left + index * (glyphColumns * layout.scale + layout.gap);
    for (int row = 0; row < glyphRows; ++row) {
      for (int column = 0; column < glyphColumns; ++column) {
        // The mask moves from the left cell, 0b100, to the right one, 0b001.
        if ((glyph[static_cast<std::size_t>(row)] & (0b100U >> column)) == 0) {
          continue;
        }
        for (int dy = 0; dy < layout.scale; ++dy) {
          for (int dx = 0; dx < layout.scale; ++dx) {
            const int x = glyphLeft + column * layout.scale + dx;
            const int y = top + row * layout.scale + dy;
            // Clips digits that overflow a tiny square; without it the write would leave the mask.
            if (x >= 0 && x < size && y >= 0 && y < size) {
              ink[static_cast<std::size_t>(y) * size + x] = true;
            }
          }
        }
      }
    }
  }

  const Ink colours = inkFor(tone);
  Pixmap pixmap{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  // Positions outside the square count as bare, so the halo search can look past the edges.
  const auto inked = [&](int x, int y) {
    return x >= 0 && x < size && y >= 0 && y < size && ink[static_cast<std::size_t>(y) * size + x];
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* pixel = &pixmap.argb[(static_cast<std::size_t>(y) * size + x) * 4];
      if (inked(x, y)) {
        pixel[0] = 0xff;
        pixel[1] = pixel[2] = pixel[3] = colours.grey;
        continue;
      }
      // Looks at the surrounding 3 by 3 block, diagonals included, and stops at the first ink.
      bool nearInk = false;
      for (int dy = -halo; dy <= halo && !nearInk; ++dy) {
        for (int dx = -halo; dx <= halo && !nearInk; ++dx) {
          nearInk = inked(x + dx, y + dy);
        }
      }
      if (nearInk) {
        pixel[0] = colours.haloAlpha;
        pixel[1] = pixel[2] = pixel[3] = colours.haloGrey;
      }
    }
  }
  return pixmap;
}

}  // namespace vantorel::menubar
