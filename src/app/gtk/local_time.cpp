/*
 * Formats points in time in the local zone through GLib and finds out which clock style the user
 * reads. Both the text and the UTC offset start from the same conversion to a GDateTime, and both
 * have a fallback for a time GLib cannot represent. The clock style is decided elsewhere, from the
 * desktop's setting, if there is one, and the locale's time format.
 */
#include "app/gtk/local_time.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <langinfo.h>

#include <memory>
#include <optional>

#include "app/history/time_axis.hpp"

namespace vantorel::app::gtk {

namespace {

struct DateTimeUnref {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeUnref>;

DateTime localDateTime(history::Clock::time_point at) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  // Null when the time is outside the range GDateTime covers; callers test for it.
  return DateTime(g_date_time_new_from_unix_local(static_cast<gint64>(seconds)));
}

std::optional<std::string> desktopClockFormat() {
  constexpr const char* schemaId = "org.gnome.desktop.interface";
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) {
    return std::nullopt;
  }
  // GLib aborts the process when g_settings_new() is given a schema that is not installed or a
  // read names an absent key, so both are looked up first.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (schema == nullptr) {
    return std::nullopt;
  }
  const bool hasKey = g_settings_schema_has_key(schema, "clock-format") != FALSE;
  g_settings_schema_unref(schema);
  if (!hasKey) {
    return std::nullopt;
  }
  GSettings* settings = g_settings_new(schemaId);
  gchar* value = g_settings_get_string(settings, "clock-format");
  std::string result = value != nullptr ? value : "";
  g_free(value);
  g_object_unref(settings);
  return result;
}

}  // namespace

std::string localTimeText(history::Clock::time_point at, std::string_view pattern) {
  const DateTime time = localDateTime(at);
  if (!time) {
    return {};
  }
  // A string_view need not end in a null character, hence the copy.
  gchar* text = g_date_time_format(time.get(), std::string(pattern).c_str());
  std::string result = text != nullptr ? text : "";
  g_free(text);
  // "%l" pads single-digit hours with a space.
  const auto start = result.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : result.substr(start);
}

std::chrono::seconds localUtcOffset(history::Clock::time_point at) {
  const DateTime time = localDateTime(at);
  if (!time) {
    return std::chrono::seconds{0};
  }
  // GLib gives the offset in microseconds: two hours ahead of UTC is 7,200,000,000, returned as
  // 7200 seconds.
  return std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::microseconds(g_date_time_get_utc_offset(time.get())));
}

bool userUsesTwelveHourClock() {
  const auto desktop = desktopClockFormat();
  const char* localeFormat = nl_langinfo(T_FMT);
  return history_view::usesTwelveHourClock(
      desktop ? std::optional<std::string_view>(*desktop) : std::nullopt,
      localeFormat != nullptr ? localeFormat : "");
}

}  // namespace vantorel::app::gtk
