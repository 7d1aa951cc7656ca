/*
 * Compares a window screenshot with fixed palette colours at a few points and along whole pixel
 * columns. Columns are split into runs of equal colour, so card fill and dividers are recognised
 * by run length and neighbours, not by fixed heights. Failures are gathered, not thrown, so one
 * call can report several.
 */
#include "window_pixels.hpp"

#include <algorithm>

namespace vantorel::gui_testing {

namespace {

// Window content: 24 of padding, then the 40 by 40 tile; the card inside the same
// padding with 16 more on each side for its rows.
constexpr int padding = 24;
constexpr int tileSize = 40;
constexpr int cardRowInset = 16;

int dividersInColumn(const Image& image, int x, const ExpectedColors& colors) {
  const auto runs = columnRuns(image, x);
  int count = 0;
  // The first and last runs are left out because a divider needs card background on both sides;
  // fewer than three runs give zero.
  for (std::size_t index = 1; index + 1 < runs.size(); ++index) {
    if (runs[index].color == colors.divider && runs[index].length == 1 &&
        runs[index - 1].color == colors.cardBackground &&
        runs[index + 1].color == colors.cardBackground) {
      ++count;
    }
  }
  return count;
}

}  // namespace

// Colours are 0xRRGGBB, the packing XDisplay::capture() produces. Contrast changes only the accent
// and the divider.
ExpectedColors expectedColors(bool dark, bool highContrast) {
  if (dark) {
    return {0x1A2122, 0x272F30, highContrast ? 0x7FDDE3U : 0x3CC3CCU,
            highContrast ? 0x636366U : 0x434D4EU};
  }
  return {0xEBF0F0, 0xF7FAFA, highContrast ? 0x0A5E66U : 0x0E7C86U,
          highContrast ? 0xA1A1AAU : 0xC7CFCFU};
}

std::vector<std::string> checkWindowPixels(const Image& image, const ExpectedColors& colors) {
  std::vector<std::string> failures;
  if (image.width != 380) {
    failures.push_back("window is " + std::to_string(image.width) + " px wide, not 380");
  }
  // Below 2 * 24 + 40 = 88 px either way the sample points may fall outside the image, so checking
  // stops here; a merely wrong width does not stop it.
  if (image.width < 2 * padding + tileSize || image.height < 2 * padding + tileSize) {
    failures.push_back("window too small to check");
    return failures;
  }
  const auto expectAt = [&](int x, int y, std::uint32_t expected, const char* what) {
    if (image.at(x, y) != expected) {
      failures.push_back(std::string(what) + " at (" + std::to_string(x) + "," + std::to_string(y) +
                         ") is " + colorText(image.at(x, y)) + ", not " + colorText(expected));
    }
  };
  expectAt(padding / 2, padding / 2, colors.windowBackground, "window background");
  expectAt(image.width - padding / 2, image.height - padding / 2, colors.windowBackground,
           "window background");
  // The tile's left edge at mid-height: inside the rounded rectangle, clear of the symbol.
  expectAt(padding + 3, padding + tileSize / 2, colors.accent, "accent tile");

  const int middle = image.width / 2;
  const auto runs = columnRuns(image, middle);
  const bool hasCard = std::any_of(runs.begin(), runs.end(), [&](const ColorRun& run) {
    return run.color == colors.cardBackground && run.length >= 20;
  });
  if (!hasCard) {
    failures.push_back("no card fill " + colorText(colors.cardBackground) + " down the middle");
  }
  // At 380 px wide these are columns 41, 190 and 339, so a divider that stops short of either end
  // of the row is missed there.
  for (const int x :
       {padding + cardRowInset + 1, middle, image.width - padding - cardRowInset - 1}) {
    const int dividers = dividersInColumn(image, x, colors);
    if (dividers != 5) {
      failures.push_back(std::to_string(dividers) + " dividers " + colorText(colors.divider) +
                         " in column " + std::to_string(x) + ", not 5");
    }
  }
  return failures;
}

}  // namespace vantorel::gui_testing
