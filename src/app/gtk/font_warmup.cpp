#include "app/gtk/font_warmup.hpp"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

#include "app/gtk/text_sample.hpp"

namespace vantorel::app::gtk {

namespace {

// Lines are broken at this width and all drawn at one place of a surface this large:
// cairo leaves out what falls outside its surface, glyphs it then never renders.
constexpr int lineWidth = 1000;
constexpr int surfaceWidth = lineWidth + 100;
constexpr int surfaceHeight = 200;
constexpr int baseline = 100;

// The size the toolkit gives 1rem, in pixels: the settings' font, in points at the
// display's resolution unless the size is absolute (10 pt when it names none).
double remPixels(double resolution) {
  constexpr double defaultPoints = 10;
  constexpr double pointsPerInch = 72;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
  PangoFontDescription* settingsFont = pango_font_description_from_string(name ? name : "");
  g_free(name);
  const double size = pango_font_description_get_size(settingsFont) / double(PANGO_SCALE);
  const bool absolute = pango_font_description_get_size_is_absolute(settingsFont) != FALSE;
  pango_font_description_free(settingsFont);
  if (size <= 0) {
    return defaultPoints * resolution / pointsPerInch;
  }
  return absolute ? size : size * resolution / pointsPerInch;
}

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};

}  // namespace

FontWarmup::FontWarmup(std::vector<FaceTexts> texts) {
  // What a label gets: its context's resolution, font options and glyph placing, and its
  // font, whose family the faces keep.
  GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
  PangoContext* context = gtk_widget_create_pango_context(probe);
  const cairo_font_options_t* options = pango_cairo_context_get_font_options(context);
  options_ = options != nullptr ? cairo_font_options_copy(options) : cairo_font_options_create();
  resolution_ = pango_cairo_context_get_resolution(context);
  roundGlyphPositions_ = pango_context_get_round_glyph_positions(context) != FALSE;
  language_ = pango_context_get_language(context);
  const double rem = remPixels(resolution_);
  for (FaceTexts& faceTexts : texts) {
    const auto same = std::find_if(faces_.begin(), faces_.end(), [&faceTexts](const Face& face) {
      return face.face == faceTexts.face;
    });
    if (same != faces_.end()) {
      std::move(faceTexts.texts.begin(), faceTexts.texts.end(), std::back_inserter(same->texts));
      continue;
    }
    const TextFace& face = faceTexts.face;
    PangoFontDescription* description =
        pango_font_description_copy(pango_context_get_font_description(context));
    // As the toolkit sizes a font from its style: to the nearest Pango unit of pixels.
    pango_font_description_set_absolute_size(description, std::round(face.rem * rem * PANGO_SCALE));
    pango_font_description_set_weight(description, static_cast<PangoWeight>(face.weight));
    faces_.push_back({face, description, std::move(faceTexts.texts)});
  }
  g_object_unref(context);
  g_object_unref(probe);
  try {
    thread_ = std::thread([this] { prepare(); });
  } catch (const std::system_error& error) {
    // Without a thread the toolkit loads every font itself, as it always can.
    std::fprintf(stderr, "vantorel-sensors: fonts are not prepared ahead: %s\n", error.what());
  }
}

FontWarmup::~FontWarmup() {
  stopping_ = true;
  join();
  if (map_ != nullptr) {
    g_object_unref(map_);
  }
  for (Face& face : faces_) {
    pango_font_description_free(face.description);
  }
  cairo_font_options_destroy(options_);
}

void FontWarmup::join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

void FontWarmup::handOver() {
  if (handedOver_) {
    return;
  }
  join();
  if (map_ != nullptr) {
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map_));
    handedOver_ = true;
  }
}

std::vector<FontWarmup::PreparedFont> FontWarmup::preparedFonts() const {
  std::vector<PreparedFont> fonts;
  for (const Face& face : faces_) {
    gchar* description = pango_font_description_to_string(face.description);
    fonts.push_back({description, face.face.features});
    g_free(description);
  }
  return fonts;
}

bool FontWarmup::preparedFor(PangoContext* context) const {
  const cairo_font_options_t* options = pango_cairo_context_get_font_options(context);
  return pango_cairo_context_get_resolution(context) == resolution_ &&
         (pango_context_get_round_glyph_positions(context) != FALSE) == roundGlyphPositions_ &&
         options != nullptr && cairo_font_options_equal(options, options_) != FALSE;
}

// Pango and cairo only: the toolkit's objects belong to its thread.
void FontWarmup::prepare() {
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(context, resolution_);
  pango_cairo_context_set_font_options(context, options_);
  pango_context_set_round_glyph_positions(context, roundGlyphPositions_ ? TRUE : FALSE);
  pango_context_set_language(context, language_);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_A8, surfaceWidth, surfaceHeight);
  cairo_t* cr = cairo_create(surface);
  for (const Face& face : faces_) {
    if (stopping_) {
      break;
    }
    const std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), face.description);
    pango_layout_set_width(layout.get(), lineWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    if (!face.face.features.empty()) {
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_font_features_new(face.face.features.c_str()));
      pango_layout_set_attributes(layout.get(), attributes);
      pango_attr_list_unref(attributes);
    }
    // Shaped once, the sample loads every font and draws every glyph the face's texts need.
    const std::string sample = distinctCharacters(face.texts);
    pango_layout_set_text(layout.get(), sample.data(), static_cast<int>(sample.size()));
    for (int index = 0; index < pango_layout_get_line_count(layout.get()); ++index) {
      cairo_move_to(cr, 0, baseline);
      pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout.get(), index));
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(context);
  map_ = map;
}

}  // namespace vantorel::app::gtk
