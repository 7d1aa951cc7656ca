/*
 * Builds CSS text and keeps it loaded on the default display. A sheet is the palette's colours for
 * one appearance followed by rules that use those colours by name, so the rules stay the same when
 * the appearance changes. WindowStyle holds one provider for its whole life and refills it through
 * apply(), at construction and on each appearance signal. The window's text faces are read from
 * the same rule text, so they follow edits made to it.
 */
#include "app/gtk/window_style.hpp"

#include <gdkmm/display.h>
#include <gtkmm/stylecontext.h>

#include <string_view>
#include <utility>

namespace vantorel::app::gtk {

namespace {

// Lengths are in CSS pixels, which GTK scales with the display like points. Font sizes
// are relative to the user's font (rem: the desktop's text size, with its text scaling):
// the body text is that size, the small text 12/13 of it.
constexpr std::string_view mainWindowRules = R"css(
window.vantorel-sensors,
.sensors-content {
  background-color: @vantorel_windowBackground;
  color: @vantorel_primaryText;
}
.sensors-content {
  padding: 24px;
}
.sensors-tile {
  background-color: @vantorel_accent;
  color: @vantorel_onAccent;
  border-radius: 12px;
}
.sensors-status {
  font-size: 1rem;
  font-weight: 600;
}
.sensors-warning {
  font-size: 0.923rem;
  color: @vantorel_warningText;
}
.sensors-secondary {
  font-size: 0.923rem;
  color: @vantorel_secondaryText;
}
.sensors-card {
  background-color: @vantorel_cardBackground;
  border-radius: 12px;
  padding: 0 16px 4px 16px;
}
.sensors-card-title {
  font-size: 0.923rem;
  font-weight: 600;
  color: @vantorel_secondaryText;
  margin-top: 12px;
  margin-bottom: 4px;
}
/* A reading reaches 6 px into the card's padding on each side, so that its focus ring
   does not touch the text; its line and divider stay where they were. */
.sensors-reading {
  margin-left: -6px;
  margin-right: -6px;
}
.sensors-reading > * {
  margin-left: 6px;
  margin-right: 6px;
}
.sensors-reading:focus-visible {
  outline: 2px solid @vantorel_accent;
  outline-offset: -2px;
  border-radius: 4px;
}
.sensors-row {
  min-height: 30px;
}
.sensors-row-label {
  font-size: 1rem;
}
.sensors-row-value {
  font-size: 1rem;
  font-weight: 600;
  font-feature-settings: "tnum";
}
.sensors-divider {
  background-color: @vantorel_divider;
  min-height: 1px;
}
/* Controls stand out from the window by 3:1 at least: the switch's track in both
   positions, its knob on the track, and the keyboard focus ring. */
.sensors-content switch {
  background-color: @vantorel_secondaryText;
}
.sensors-content switch:checked {
  background-color: @vantorel_accent;
}
.sensors-content switch > slider {
  background-color: @vantorel_cardBackground;
}
.sensors-content *:focus-visible {
  outline-color: @vantorel_accent;
}
)css";

}  // namespace

// For example, "sensors-warning" gives 0.923rem at weight 400, because its rule sets a size but no
// weight.
TextFace windowTextFace(std::string_view cssClass) {
  if (cssClass.empty()) {
    return {};
  }
  return faceOfClass(mainWindowRules, cssClass).value_or(TextFace{});
}

TextFace buttonTextFace() {
  return {.weight = 700};
}

std::string styleSheet(const AppearanceState& appearance, std::string_view rules) {
  std::string sheet = paletteStyleSheet(appearance.appearance, appearance.increasedContrast);
  sheet += rules;
  return sheet;
}

std::string windowStyleSheet(const AppearanceState& appearance) {
  return styleSheet(appearance, mainWindowRules);
}

WindowStyle::WindowStyle() : WindowStyle(std::string(mainWindowRules)) {}

// Needs an open default display. The provider is filled before it is added, so the display never
// gets it empty, and the signal is connected last. The changed() signal of this first load reaches
// nobody, since no caller can have connected yet: read applied() for the starting appearance.
WindowStyle::WindowStyle(std::string rules)
    : rules_(std::move(rules)), provider_(Gtk::CssProvider::create()) {
  apply();
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider_,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  appearance_.changed().connect(sigc::mem_fun(*this, &WindowStyle::apply));
}

// The display keeps its own reference to the provider, so without this the rules would go on
// styling windows after the object is gone.
WindowStyle::~WindowStyle() {
  Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), provider_);
}

void WindowStyle::apply() {
  // Stored before the signal goes out, so that a handler of changed() reads the new appearance
  // from applied(). Loading replaces what the provider held before.
  applied_ = appearance_.current();
  provider_->load_from_data(styleSheet(applied_, rules_));
  changed_.emit();
}

}  // namespace vantorel::app::gtk
