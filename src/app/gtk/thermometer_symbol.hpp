#pragma once

#include <gtkmm/drawingarea.h>

namespace vantorel::app::gtk {

// The window's thermometer: a medium-filled thermometer drawn in the widget's CSS
// foreground colour, centred in the widget and sized like a glyph of `glyphSize` px.
// Drawn with cairo rather than loaded from an icon theme, so that it needs no image
// loader at run time and always takes the palette's colour exactly.
class ThermometerSymbol : public Gtk::DrawingArea {
 public:
  explicit ThermometerSymbol(int glyphSize);

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

  int glyphSize_;
};

}  // namespace vantorel::app::gtk
