/*
 * Turns a drawn number back into text so that tests can compare it. One pass over the pixels notes
 * the inked columns and the vertical extent of all ink; a walk over the columns then makes a box
 * of each inked run and matches it.
 */
#include "digit_reader.hpp"

#include <vector>

#include "menubar/temperature_pixmap.hpp"

namespace vantorel::menubar::testing {

namespace {

struct Box {
  int left, top, right, bottom;  // inclusive
};

char matchGlyph(const std::function<bool(int, int)>& inked, Box box) {
  const double cellWidth = static_cast<double>(box.right - box.left + 1) / glyphColumns;
  const double cellHeight = static_cast<double>(box.bottom - box.top + 1) / glyphRows;
  DigitGlyph seen{};
  for (int row = 0; row < glyphRows; ++row) {
    for (int column = 0; column < glyphColumns; ++column) {
      // With three columns, a box 6 wide starting at 10 has cells 2 wide, sampled at 11, 13 and
      // 15.
      const int x = box.left + static_cast<int>((column + 0.5) * cellWidth);
      const int y = box.top + static_cast<int>((row + 0.5) * cellHeight);
      if (inked(x, y)) {
        // The leftmost column is the highest of the three bits.
        seen[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(0b100U >> column);
      }
    }
  }
  for (int digit = 0; digit <= 9; ++digit) {
    if (digitGlyph(digit) == seen) {
      return static_cast<char>('0' + digit);
    }
  }
  return '?';
}

}  // namespace

std::string readDigits(int width, int height, const std::function<bool(int x, int y)>& inked) {
  std::vector<bool> columnInked(static_cast<std::size_t>(width), false);
  int top = height;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (inked(x, y)) {
        columnInked[static_cast<std::size_t>(x)] = true;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  std::string digits;
  for (int x = 0; x < width;) {
    if (!columnInked[static_cast<std::size_t>(x)]) {
      ++x;
      continue;
    }
    const int left = x;
    while (x < width && columnInked[static_cast<std::size_t>(x)]) {
      ++x;
    }
    // All digits share the top and bottom of the whole number; x already stands one past the run.
    digits += matchGlyph(inked, {left, top, x - 1, bottom});
  }
  return digits;
}

}  // namespace vantorel::menubar::testing
