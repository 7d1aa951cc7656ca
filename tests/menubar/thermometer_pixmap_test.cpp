/*
 * Checks the thermometer icon by sampling a few points given on a 24 by 24 grid and scaled to each
 * icon size, so one set of coordinates serves them all. Sizes of zero or less must still give a
 * single pixel.
 */
#include "menubar/thermometer_pixmap.hpp"

#include <gtest/gtest.h>

namespace vantorel::menubar {
namespace {

struct Argb {
  int a, r, g, b;
};

Argb at(const Pixmap& pixmap, double x, double y) {
  // The cast picks the pixel that holds the point: at 16 px, x = 17.0 gives 11.33 and so column
  // 11. Coordinates must stay below 24, as 24.0 would land one past the last column.
  const int column = static_cast<int>(x / 24.0 * pixmap.size);
  const int row = static_cast<int>(y / 24.0 * pixmap.size);
  const std::uint8_t* p = &pixmap.argb[(static_cast<std::size_t>(row) * pixmap.size + column) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(ThermometerPixmapTest, DrawsTheThermometerOnATransparentGround) {
  for (const int size : {16, 22, 24, 32, 48}) {
    SCOPED_TRACE(size);
    const Pixmap pixmap = thermometerPixmap(size);
    ASSERT_EQ(pixmap.size, size);
    ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(size) * size * 4);

    EXPECT_EQ(at(pixmap, 0.5, 0.5).a, 0);    // corner
    EXPECT_EQ(at(pixmap, 23.5, 23.5).a, 0);  // corner

    const Argb bulb = at(pixmap, 10.0, 17.5);  // the column's bulb: opaque red
    EXPECT_EQ(bulb.a, 255);
    EXPECT_GT(bulb.r, 180);
    EXPECT_LT(bulb.g, 80);

    const Argb mark = at(pixmap, 17.0, 9.0);  // a scale mark: grey, about a pixel wide
    EXPECT_GT(mark.a, 120);
    EXPECT_EQ(mark.r, mark.g);
    EXPECT_EQ(mark.g, mark.b);

    EXPECT_EQ(at(pixmap, 17.0, 20.0).a, 0);  // right of the bulb, below the marks
  }
}

TEST(ThermometerPixmapTest, SizeIsAtLeastOnePixel) {
  EXPECT_EQ(thermometerPixmap(0).size, 1);
  EXPECT_EQ(thermometerPixmap(-3).argb.size(), 4U);
}

}  // namespace
}  // namespace vantorel::menubar
