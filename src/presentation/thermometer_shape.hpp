#pragma once

#include <array>

namespace vantorel::presentation::thermometer {

// The thermometer of the application icon on a 24-unit grid, as every program draws it:
// a tube of radius 3 from y = 3 down into a bulb of radius 5 centred at (10, 17.5), three
// scale marks to its right, and a column filled to mid-height inside. Stroke widths are
// the drawer's own: what reads well differs between a window glyph and a panel pixmap.
constexpr double gridSize = 24.0;
constexpr double tubeX = 10.0;
constexpr double tubeRadius = 3.0;
constexpr double tubeTop = 3.0 + tubeRadius;
constexpr double bulbY = 17.5;
constexpr double bulbRadius = 5.0;
constexpr double columnTop = 10.0;
constexpr double innerBulbRadius = 2.6;
constexpr double marksLeft = 15.0;
constexpr double marksRight = 19.0;
constexpr std::array<double, 3> markYs{6.0, 9.0, 12.0};

}  // namespace vantorel::presentation::thermometer
