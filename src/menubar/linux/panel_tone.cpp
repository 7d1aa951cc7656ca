#include "menubar/linux/panel_tone.hpp"

#include <cstdlib>
#include <string>

namespace vantorel::menubar::linux_backend {

namespace {

// A portal that does not answer in this time is taken as saying nothing.
constexpr int portalTimeoutMs = 500;

bool endsWithDark(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(g_ascii_tolower(c));
  }
  return lower.ends_with(":dark") || lower.ends_with("-dark");
}

std::optional<PanelTone> toneFromPortal(GDBusConnection* bus) {
  // Not started for this: a desktop without a running portal has said nothing.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, portalTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) {
    return std::nullopt;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  // Read wraps the value in one variant more than the setting has.
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<PanelTone> tone;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    tone = toneOfColorScheme(g_variant_get_uint32(value));
  }
  if (value != nullptr) {
    g_variant_unref(value);
  }
  g_variant_unref(reply);
  return tone;
}

}  // namespace

std::optional<PanelTone> toneOfTheme(std::string_view gtkTheme) {
  if (gtkTheme.empty()) {
    return std::nullopt;
  }
  return endsWithDark(gtkTheme) ? PanelTone::dark : PanelTone::light;
}

std::optional<PanelTone> toneOfColorScheme(std::uint32_t colorScheme) {
  switch (colorScheme) {
    case 1:
      return PanelTone::dark;
    case 2:
      return PanelTone::light;
    default:
      return std::nullopt;
  }
}

PanelTone panelTone(GDBusConnection* bus) {
  if (const char* theme = std::getenv("GTK_THEME")) {
    if (const auto tone = toneOfTheme(theme)) {
      return *tone;
    }
  }
  return toneFromPortal(bus).value_or(PanelTone::light);
}

}  // namespace vantorel::menubar::linux_backend
