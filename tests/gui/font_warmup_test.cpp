// The main window's fonts prepared on a thread, in a real X server: the window drawn with
// them is the window drawn without them, and its labels take their fonts from them.
#include "app/gtk/font_warmup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/sensors_window.hpp"
#include "gui_session.hpp"
#include "image.hpp"
#include "widget_probe.hpp"
#include "window_fixture.hpp"
#include "x_session.hpp"

namespace vantorel::app::gtk {

void PrintTo(const FontWarmup::PreparedFont& font, std::ostream* out) {
  *out << '"' << font.description << "\" [" << font.features << ']';
}

}  // namespace vantorel::app::gtk

namespace vantorel::gui_testing {
namespace {

using app::gtk::FontWarmup;

// The font a label lays its text out in: its context's, with the features the toolkit put
// into its attributes from the style.
FontWarmup::PreparedFont fontOf(Gtk::Label& label) {
  PangoLayout* layout = gtk_label_get_layout(label.gobj());
  gchar* description = pango_font_description_to_string(
      pango_context_get_font_description(pango_layout_get_context(layout)));
  FontWarmup::PreparedFont font{description, {}};
  g_free(description);
  if (PangoAttrList* attributes = pango_layout_get_attributes(layout)) {
    GSList* list = pango_attr_list_get_attributes(attributes);
    for (GSList* item = list; item != nullptr; item = item->next) {
      auto* attribute = static_cast<PangoAttribute*>(item->data);
      if (attribute->klass->type == PANGO_ATTR_FONT_FEATURES) {
        font.features = reinterpret_cast<PangoAttrFontFeatures*>(attribute)->features;
      }
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  }
  return font;
}

std::size_t differingPixels(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) {
    return a.pixels.size() + b.pixels.size();
  }
  std::size_t differing = 0;
  for (std::size_t index = 0; index < a.pixels.size(); ++index) {
    differing += a.pixels[index] != b.pixels[index] ? 1 : 0;
  }
  return differing;
}

class FontWarmupTest : public SensorsWindowTest {
 protected:
  struct Case {
    const char* name;
    const char* language;
    const char* locale;
    int textPercent;
    LoginItemStatus status;
  };

  // Every part of the window that can be shown at once for the status: a notice, the
  // failure of a flip of the switch, the removal steps.
  void openEverything(const Case& shown) {
    open({.status = shown.status, .installed = false});
    loginItems_->registerFailure = "Failed to connect to bus: No such file or directory";
    loginItems_->unregisterFailure = loginItems_->registerFailure;
    auto& agentSwitch = widget<Gtk::Switch>("agent-switch");
    agentSwitch.set_active(!agentSwitch.get_active());
    click("remove");
  }

  void saveBoth(const Case& shown, const Image& without, const Image& with) {
    const auto folder = artifactsFolder() / "font-warmup";
    savePng(without, folder / (std::string(shown.name) + "-without.png"));
    savePng(with, folder / (std::string(shown.name) + "-with.png"));
  }
};

TEST_F(FontWarmupTest, TheWindowDrawnWithThePreparedFontsIsTheWindowDrawnWithout) {
  // A button's colours fade after its press: without the fading, the pictures are taken
  // at its end.
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  const Case cases[] = {
      {"english", "en", "en_US.UTF-8", 100, LoginItemStatus::notRegistered},
      {"german-at-200", "de", "de_DE.UTF-8", 200, LoginItemStatus::enabled},
      {"japanese-approval", "ja", "ja_JP.UTF-8", 100, LoginItemStatus::requiresApproval},
  };
  for (const Case& shown : cases) {
    SCOPED_TRACE(shown.name);
    setenv("LANGUAGE", shown.language, 1);
    setenv("LC_ALL", shown.locale, 1);
    std::optional<TextScaling> scaling;
    if (shown.textPercent != 100) {
      scaling.emplace(shown.textPercent);
    }

    // A new map of the toolkit's own, as a start without the prepared fonts has.
    pango_cairo_font_map_set_default(nullptr);
    openEverything(shown);
    const Image without = captureWindow(*window_);
    window_.reset();
    settle();

    FontWarmup fonts(app::sensorsWindowTexts());
    fonts.handOver();
    ASSERT_NE(fonts.fontMap(), nullptr);
    ASSERT_EQ(fonts.fontMap(), PANGO_FONT_MAP(pango_cairo_font_map_get_default()));
    openEverything(shown);
    const Image with = captureWindow(*window_);
    const std::size_t differing = differingPixels(without, with);
    EXPECT_EQ(differing, 0U) << "pixels differ; both pictures are in the artifacts";
    if (differing != 0) {
      saveBoth(shown, without, with);
    }

    std::vector<Gtk::Label*> labels;
    collectLabels(*window_, labels);
    EXPECT_GE(labels.size(), 15U);
    const auto prepared = fonts.preparedFonts();
    for (Gtk::Label* label : labels) {
      SCOPED_TRACE(label->get_text().raw());
      PangoContext* context = label->get_pango_context()->gobj();
      EXPECT_EQ(pango_context_get_font_map(context), fonts.fontMap());
      EXPECT_TRUE(fonts.preparedFor(context));
      EXPECT_THAT(prepared, ::testing::Contains(fontOf(*label)));
    }
    window_.reset();
    settle();
  }
  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
}

// Gone before its hand-over, as when the run ends early: the thread is stopped and waited
// for, and the toolkit keeps the map it had.
TEST_F(FontWarmupTest, GoneBeforeItsHandOverItLeavesTheToolkitsMapAlone) {
  PangoFontMap* before = pango_cairo_font_map_get_default();
  for (int round = 0; round < 3; ++round) {
    FontWarmup fonts(app::sensorsWindowTexts());
    EXPECT_EQ(fonts.fontMap(), nullptr);
  }
  EXPECT_EQ(pango_cairo_font_map_get_default(), before);

  // Handed over twice, the second time changes nothing.
  FontWarmup fonts(app::sensorsWindowTexts());
  fonts.handOver();
  PangoFontMap* prepared = fonts.fontMap();
  ASSERT_NE(prepared, nullptr);
  EXPECT_NE(prepared, before);
  fonts.handOver();
  EXPECT_EQ(fonts.fontMap(), prepared);
  EXPECT_EQ(pango_cairo_font_map_get_default(), prepared);
}

}  // namespace
}  // namespace vantorel::gui_testing
