#include "menubar/linux/panel_tone.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace vantorel::menubar::linux_backend {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";

bool endsWithDark(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(g_ascii_tolower(c));
  }
  return lower.ends_with(":dark") || lower.ends_with("-dark");
}

std::optional<PanelTone> toneFromSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) {
    return std::nullopt;
  }
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
  if (schema == nullptr) {
    return std::nullopt;
  }
  std::optional<PanelTone> tone;
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new(interfaceSchema);
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    tone = toneOfColorScheme(scheme);
    g_free(scheme);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return tone;
}

}  // namespace

std::optional<PanelTone> toneOfTheme(std::string_view gtkTheme) {
  if (gtkTheme.empty()) {
    return std::nullopt;
  }
  return endsWithDark(gtkTheme) ? PanelTone::dark : PanelTone::light;
}

std::optional<PanelTone> toneOfColorScheme(std::string_view colorScheme) {
  if (colorScheme == "prefer-dark") {
    return PanelTone::dark;
  }
  if (colorScheme == "prefer-light") {
    return PanelTone::light;
  }
  return std::nullopt;
}

PanelTone panelTone() {
  if (const char* theme = std::getenv("GTK_THEME")) {
    if (const auto tone = toneOfTheme(theme)) {
      return *tone;
    }
  }
  return toneFromSettings().value_or(PanelTone::light);
}

}  // namespace vantorel::menubar::linux_backend
