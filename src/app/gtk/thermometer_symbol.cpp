/*
 * Paints a thermometer with cairo inside a drawing area. The constructor registers the draw
 * function, which GTK then calls with the widget's current size. Drawing first moves and scales
 * the context, so that the coordinates and line widths after it are in units of the shape's grid,
 * then strokes outline and marks and fills column and bulb.
 */
#include "app/gtk/thermometer_symbol.hpp"

#include <gtkmm/stylecontext.h>

#include <cmath>
#include <numbers>

#include "presentation/thermometer_shape.hpp"

namespace vantorel::app::gtk {

namespace {

using namespace presentation::thermometer;

constexpr double strokeWidth = 1.6;
constexpr double columnHalfWidth = 0.9;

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
  // Angles grow clockwise here because y points down: the first arc passes over the tube's top
  // from left to right, the second goes from the bulb's right join round its bottom to the left
  // one. Cairo links the two with the tube's right side, and closing the path draws the left.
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

  // Reaches down to the bulb's centre, so that column and filled bulb overlap without a seam.
  cr->rectangle(tubeX - columnHalfWidth, columnTop, 2 * columnHalfWidth, bulbY - columnTop);
  cr->fill();
  cr->arc(tubeX, bulbY, innerBulbRadius, 0, 2 * pi);
  cr->fill();
}

}  // namespace vantorel::app::gtk
