#include "app/gtk/thermometer_symbol.hpp"

#include <gtkmm/stylecontext.h>

#include <cmath>
#include <numbers>

namespace vantorel::app::gtk {

namespace {

// The outline on a 24-unit grid, the same shape as the application icon: a tube of
// radius 3 from y = 3 down into a bulb of radius 5 centred at (10, 17.5), three scale
// marks to its right, and a column filled to mid-height.
constexpr double gridSize = 24.0;
constexpr double tubeX = 10.0;
constexpr double tubeRadius = 3.0;
constexpr double tubeTop = 3.0 + tubeRadius;
constexpr double bulbY = 17.5;
constexpr double bulbRadius = 5.0;
constexpr double strokeWidth = 1.6;
constexpr double columnHalfWidth = 0.9;
constexpr double columnTop = 10.0;
constexpr double innerBulbRadius = 2.6;
constexpr double marksLeft = 15.0;
constexpr double marksRight = 19.0;
constexpr double markYs[] = {6.0, 9.0, 12.0};

}  // namespace

ThermometerSymbol::ThermometerSymbol(int glyphSize) : glyphSize_(glyphSize) {
  set_draw_func(sigc::mem_fun(*this, &ThermometerSymbol::draw));
}

void ThermometerSymbol::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const Gdk::RGBA color = get_style_context()->get_color();
  const double scale = static_cast<double>(glyphSize_) / gridSize;
  cr->translate((width - glyphSize_) / 2.0, (height - glyphSize_) / 2.0);
  cr->scale(scale, scale);
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());

  // Where the tube meets the bulb: the angle at which a vertical line at the tube's
  // side crosses the bulb's circle.
  const double join = std::asin(tubeRadius / bulbRadius);
  const double pi = std::numbers::pi;
  cr->begin_new_path();
  cr->arc(tubeX, tubeTop, tubeRadius, pi, 2 * pi);
  cr->arc(tubeX, bulbY, bulbRadius, -pi / 2 + join, 3 * pi / 2 - join);
  cr->close_path();
  cr->set_line_width(strokeWidth);
  cr->set_line_join(Cairo::Context::LineJoin::ROUND);
  cr->stroke();

  cr->set_line_cap(Cairo::Context::LineCap::ROUND);
  for (const double y : markYs) {
    cr->move_to(marksLeft, y);
    cr->line_to(marksRight, y);
  }
  cr->stroke();

  cr->rectangle(tubeX - columnHalfWidth, columnTop, 2 * columnHalfWidth, bulbY - columnTop);
  cr->fill();
  cr->arc(tubeX, bulbY, innerBulbRadius, 0, 2 * pi);
  cr->fill();
}

}  // namespace vantorel::app::gtk
