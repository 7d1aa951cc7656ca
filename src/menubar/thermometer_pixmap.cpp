/*
 * Draws the thermometer by measuring, for each pixel centre, the signed distance to its shapes in
 * the icon's grid units. Distances are negative inside a shape, so the minimum of two joins them.
 * Each distance is then converted to pixels and to a coverage, which gives smooth edges at any
 * size, and the two colours are blended into one ARGB pixel.
 */
#include "menubar/thermometer_pixmap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "presentation/thermometer_shape.hpp"

namespace vantorel::menubar {

namespace {

using namespace presentation::thermometer;

// In grid units, not pixels, so strokes scale with the image.
constexpr double strokeHalfWidth = 0.9;
constexpr double columnHalfWidth = 1.0;

struct Colour {
  double r, g, b;
};
constexpr Colour outlineColour{0.62, 0.62, 0.62};
constexpr Colour columnColour{0.88, 0.11, 0.14};

// Signed distance from (x, y) to the segment (ax, ay)-(bx, by) widened by `radius`.
double capsule(double x, double y, double ax, double ay, double bx, double by, double radius) {
  const double px = x - ax;
  const double py = y - ay;
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  // Position of the nearest point along the segment, held between its ends, which rounds the caps.
  // A segment of no length would divide by zero and is treated as a point.
  const double t = length2 == 0.0 ? 0.0 : std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
  return std::hypot(px - t * dx, py - t * dy) - radius;
}

double circle(double x, double y, double cx, double cy, double radius) {
  return std::hypot(x - cx, y - cy) - radius;
}

// How much of a pixel a shape covers, from its signed distance in pixels.
double coverage(double distancePixels) {
  // An edge through the pixel's centre gives 0.5; half a pixel further in gives 1, half a pixel
  // further out 0.
  return std::clamp(0.5 - distancePixels, 0.0, 1.0);
}

}  // namespace

Pixmap thermometerPixmap(int size) {
  size = std::max(size, 1);
  Pixmap pixmap{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  const double unitsPerPixel = gridSize / size;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double x = (column + 0.5) * unitsPerPixel;
      const double y = (row + 0.5) * unitsPerPixel;

      const double body = std::min(capsule(x, y, tubeX, tubeTop, tubeX, bulbY, tubeRadius),
                                   circle(x, y, tubeX, bulbY, bulbRadius));
      // Turns the solid body into a band along its edge: at distance -0.5 the result is 0.5 - 0.9
      // = -0.4, inside the stroke. Joining tube and bulb first keeps a line from crossing where
      // they meet.
      double outline = std::abs(body) - strokeHalfWidth;
      for (const double markY : markYs) {
        outline =
            std::min(outline, capsule(x, y, marksLeft, markY, marksRight, markY, strokeHalfWidth));
      }
      const double fill = std::min(capsule(x, y, tubeX, columnTop, tubeX, bulbY, columnHalfWidth),
                                   circle(x, y, tubeX, bulbY, innerBulbRadius));

      const double outlineAlpha = coverage(outline / unitsPerPixel);
      const double fillAlpha = coverage(fill / unitsPerPixel);
      // The column lies inside the outline; where both touch, the column is drawn over it.
      const double alpha = fillAlpha + outlineAlpha * (1.0 - fillAlpha);
      std::uint8_t* pixel = &pixmap.argb[(static_cast<std::size_t>(row) * size + column) * 4];
      // Leaves the pixel transparent and keeps channel from dividing by zero.
      if (alpha <= 0.0) {
        continue;
      }
      // Divides the blend by alpha again, as the stored colours are not premultiplied. With fill
      // 0.5 over outline 1, red is 0.88*0.5 + 0.62*0.5 = 0.75, stored as 191.
      const auto channel = [&](double fillPart, double outlinePart) {
        const double premultiplied =
            fillPart * fillAlpha + outlinePart * outlineAlpha * (1.0 - fillAlpha);
        return static_cast<std::uint8_t>(std::lround(255.0 * premultiplied / alpha));
      };
      pixel[0] = static_cast<std::uint8_t>(std::lround(255.0 * alpha));
      pixel[1] = channel(columnColour.r, outlineColour.r);
      pixel[2] = channel(columnColour.g, outlineColour.g);
      pixel[3] = channel(columnColour.b, outlineColour.b);
    }
  }
  return pixmap;
}

}  // namespace vantorel::menubar
