#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/gtk/text_faces.hpp"

namespace vantorel::app::gtk {

// Prepares a window's fonts while the toolkit sets itself up, then hands them to it.
//
// A label's first layout loads its font (fontconfig's sort, the FreeType face and its
// hinting programs, HarfBuzz's tables) and its first drawing renders every glyph it shows:
// work that otherwise waits for the window. On a thread of its own, in a font map of its
// own, this lays out and draws every character of the given texts in their faces, with
// the resolution and font options the toolkit gives a label; once handed over, the map is this
// thread's default, in which the window's labels find their fonts and glyphs made. What the
// window shows never depends on it: a font it asks for that is not among them is loaded as
// it would have been.
class FontWarmup {
 public:
  // A font the thread prepares, as Pango describes it ("Sans Semi-Bold 13.333px"), and the
  // features its texts are shaped with.
  struct PreparedFont {
    std::string description;
    std::string features;

    bool operator==(const PreparedFont&) const = default;
  };

  // On the toolkit's thread, with the display open: reads what a label gets from the
  // toolkit (its font, the resolution, font options) and starts the thread. Should no
  // thread start, it says so on stderr and hands nothing over.
  // Each text is prepared in the face it comes with.
  explicit FontWarmup(std::vector<FaceTexts> texts);
  // Stops the thread after the face it is at and waits for it; a map never handed over
  // goes with it.
  ~FontWarmup();
  FontWarmup(const FontWarmup&) = delete;
  FontWarmup& operator=(const FontWarmup&) = delete;

  // On the toolkit's thread, before the window is built: waits for the thread and makes
  // its font map the default of this thread. Later calls do nothing.
  void handOver();

  // The map handed over; null before.
  PangoFontMap* fontMap() const { return handedOver_ ? map_ : nullptr; }

  // The fonts the thread prepares.
  std::vector<PreparedFont> preparedFonts() const;

  // Whether `context` lays text out as the thread does: at the same resolution, with the
  // same font options and glyph placing. Fonts of a context that differs are others.
  bool preparedFor(PangoContext* context) const;

 private:
  struct Face {
    TextFace face;
    PangoFontDescription* description = nullptr;
    std::vector<std::string> texts;
  };

  void prepare();
  void join();

  std::vector<Face> faces_;
  cairo_font_options_t* options_ = nullptr;
  double resolution_ = 96;
  bool roundGlyphPositions_ = true;
  PangoLanguage* language_ = nullptr;
  // Made by the thread, read here only once it has been joined.
  PangoFontMap* map_ = nullptr;
  bool handedOver_ = false;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace vantorel::app::gtk
