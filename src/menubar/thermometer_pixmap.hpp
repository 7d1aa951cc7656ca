#pragma once

#include <cstdint>
#include <vector>

namespace vantorel::menubar {

// A square image for the panel: `size` rows of `size` pixels, each four bytes A, R, G, B
// (ARGB32 in network byte order, the form of a StatusNotifierItem's IconPixmap).
struct Pixmap {
  int size = 0;
  std::vector<std::uint8_t> argb;
};

// The thermometer of the application's symbolic icon, drawn at `size` pixels (at least
// one): a grey outline and scale marks with a red column, on a transparent ground, so a
// host without our icon theme still draws something that reads on light and dark panels.
Pixmap thermometerPixmap(int size);

}  // namespace vantorel::menubar
