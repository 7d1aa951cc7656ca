/*
 * Checks the number icon through its pixels: the digits are read back from the fully opaque
 * pixels, their extent and alpha values are measured, and the brightness of ink and halo is
 * compared for both panel tones. A separate table covers the step before drawing, which turns an
 * optional temperature into a whole number or into nothing. The pixel checks tell ink by an alpha
 * of 0xff, so nothing but the digits may be fully opaque.
 */
#include "menubar/temperature_pixmap.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "digit_reader.hpp"

namespace vantorel::menubar {
namespace {

const std::uint8_t* pixelAt(const Pixmap& pixmap, int x, int y) {
  // Four bytes per pixel, row by row, alpha first. At size 16, pixel (3, 2) starts at byte (2 * 16
  // + 3) * 4 = 140. Both coordinates must lie in 0 to size - 1.
  return &pixmap.argb[(static_cast<std::size_t>(y) * pixmap.size + x) * 4];
}

// The digits as a panel would show them: fully opaque ink.
std::string readBack(const Pixmap& pixmap) {
  return testing::readDigits(pixmap.size, pixmap.size,
                             [&](int x, int y) { return pixelAt(pixmap, x, y)[0] == 0xff; });
}

TEST(TemperaturePixmapTest, EveryNumberReadsBackAtEveryPanelSize) {
  for (const int size : {16, 22, 24, 32, 48}) {
    for (const int number : {0, 7, 19, 38, 45, 52, 60, 97, 100, 123, 456, 789, 999}) {
      SCOPED_TRACE(::testing::Message() << size << " px, " << number);
      const Pixmap pixmap = temperaturePixmap(size, number, PanelTone::light);
      ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(size) * size * 4);
      EXPECT_EQ(readBack(pixmap), std::to_string(number));
    }
  }
}

TEST(TemperaturePixmapTest, TwoDigitsFillMostOfTheIconAndStayInside) {
  for (const int size : {16, 22, 24, 32, 48}) {
    SCOPED_TRACE(size);
    const Pixmap pixmap = temperaturePixmap(size, 88, PanelTone::dark);
    // An inverted box, so the first ink pixel sets all four edges. Without ink the width would
    // come out as -size and fail the check below.
    int left = size, right = -1, top = size, bottom = -1;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (pixelAt(pixmap, x, y)[0] == 0xff) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    // At least three quarters of the width, and a halo pixel of room on every side.
    EXPECT_GE((right - left + 1) * 4, size * 3);
    EXPECT_GE(left, 1);
    EXPECT_GE(top, 1);
    EXPECT_LE(right, size - 2);
    EXPECT_LE(bottom, size - 2);
    // Whole-pixel strokes: every pixel is ink, halo or clear, nothing in between.
    for (std::size_t i = 0; i < pixmap.argb.size(); i += 4) {
      const std::uint8_t alpha = pixmap.argb[i];
      EXPECT_TRUE(alpha == 0 || alpha == 0xff || alpha == 0xa0) << int(alpha);
    }
  }
}

TEST(TemperaturePixmapTest, InkAndHaloFollowThePanelTone) {
  const struct {
    PanelTone tone;
    bool darkInk;
  } cases[] = {{PanelTone::light, true}, {PanelTone::dark, false}};
  for (const auto& c : cases) {
    const Pixmap pixmap = temperaturePixmap(24, 8, c.tone);
    // -1 is no byte value, so "none found" stays distinct from black, which is 0.
    int ink = -1, halo = -1;
    for (std::size_t i = 0; i < pixmap.argb.size(); i += 4) {
      if (pixmap.argb[i] == 0xff) {
        ink = pixmap.argb[i + 1];
      } else if (pixmap.argb[i] != 0) {
        halo = pixmap.argb[i + 1];
      }
    }
    ASSERT_GE(ink, 0);
    ASSERT_GE(halo, 0);
    // Ink and halo must lie on opposite sides of mid-brightness, or the halo would not set the
    // digits off.
    EXPECT_EQ(ink < 0x80, c.darkInk);
    EXPECT_EQ(halo < 0x80, !c.darkInk);
  }
}

TEST(TemperaturePixmapTest, PanelNumberRoundsLikeTheLabelAndRefusesWhatDoesNotFit) {
  // Three digits are the limit: 999.4 still rounds down to 999, while 1000.0 needs a fourth.
  const struct {
    std::optional<double> celsius;
    std::optional<int> number;
  } cases[] = {
      {52.0, 52},
      {51.5, 52},
      {52.5, 52},  // ties to even, as the label rounds
      {0.2, 0},
      {999.4, 999},
      {-0.4, std::nullopt},  // "-0" has a sign the icon cannot show
      {-3.0, std::nullopt},
      {1000.0, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panelNumber(c.celsius), c.number) << c.celsius.value_or(-999);
  }
}

}  // namespace
}  // namespace vantorel::menubar
