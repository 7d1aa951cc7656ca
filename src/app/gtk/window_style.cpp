#include "app/gtk/window_style.hpp"

#include <gdkmm/display.h>
#include <gtkmm/stylecontext.h>

#include <string_view>

namespace vantorel::app::gtk {

namespace {

// Lengths are in CSS pixels, which GTK scales with the display like points.
constexpr std::string_view rules = R"css(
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
  font-size: 13px;
  font-weight: 600;
}
.sensors-warning {
  font-size: 12px;
  color: @vantorel_warningText;
}
.sensors-secondary {
  font-size: 12px;
  color: @vantorel_secondaryText;
}
.sensors-card {
  background-color: @vantorel_cardBackground;
  border-radius: 12px;
  padding: 0 16px 4px 16px;
}
.sensors-card-title {
  font-size: 12px;
  font-weight: 600;
  color: @vantorel_secondaryText;
  margin-top: 12px;
  margin-bottom: 4px;
}
.sensors-row {
  min-height: 30px;
}
.sensors-row-label {
  font-size: 13px;
}
.sensors-row-value {
  font-size: 13px;
  font-weight: 600;
  font-feature-settings: "tnum";
}
.sensors-divider {
  background-color: @vantorel_divider;
  min-height: 1px;
}
)css";

}  // namespace

std::string windowStyleSheet(const AppearanceState& appearance) {
  std::string sheet = paletteStyleSheet(appearance.appearance, appearance.increasedContrast);
  sheet += rules;
  return sheet;
}

WindowStyle::WindowStyle() : provider_(Gtk::CssProvider::create()) {
  apply();
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider_,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  appearance_.changed().connect(sigc::mem_fun(*this, &WindowStyle::apply));
}

WindowStyle::~WindowStyle() {
  Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), provider_);
}

void WindowStyle::apply() {
  applied_ = appearance_.current();
  provider_->load_from_data(windowStyleSheet(applied_));
}

}  // namespace vantorel::app::gtk
