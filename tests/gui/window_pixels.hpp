#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.hpp"

namespace vantorel::gui_testing {

// The palette colours a screenshot is checked against, for one appearance.
struct ExpectedColors {
  std::uint32_t windowBackground = 0;
  std::uint32_t cardBackground = 0;
  std::uint32_t accent = 0;
  std::uint32_t divider = 0;
};

// The window's colours for light or dark, with or without increased contrast.
ExpectedColors expectedColors(bool dark, bool highContrast);

// Checks a screenshot of the whole window: 380 px wide, the window background in the
// padding, the accent tile at the top left, the card's fill and exactly five one-pixel
// dividers between its rows, across the row's full width. Each failed check is one line
// of the result; empty when all hold.
std::vector<std::string> checkWindowPixels(const Image& image, const ExpectedColors& colors);

}  // namespace vantorel::gui_testing
