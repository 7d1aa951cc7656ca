#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menubar/indicator_view.hpp"
#include "menubar/temperature_pixmap.hpp"
#include "menubar/thermometer_pixmap.hpp"

namespace vantorel::menubar::linux_backend {

inline constexpr const char* statusNotifierItemPath = "/StatusNotifierItem";
inline constexpr const char* statusNotifierWatcherName = "org.kde.StatusNotifierWatcher";

// What does not change while the indicator runs.
struct StatusNotifierItemSettings {
  std::string id;             // "com.dostrevel.vantorel.menubar"
  std::string iconName;       // the themed icon
  std::string iconThemePath;  // a folder holding that icon's theme, or empty
  std::vector<int> pixmapSizes;
  PanelTone tone = PanelTone::light;  // whom the number's colour is for
  std::string menuPath;               // the dbusmenu object
};

// The org.kde.StatusNotifierItem object of the indicator. It owns a name of the form
// org.kde.StatusNotifierItem-<pid>-1 and registers it with the StatusNotifierWatcher
// each time one appears on the bus; while none is there it waits, saying so once on
// standard error.
class StatusNotifierItem {
 public:
  StatusNotifierItem(GDBusConnection* bus, StatusNotifierItemSettings settings,
                     std::function<void()> onActivate);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::optional<std::string>& failure() const { return failure_; }

  // Starts owning the name and watching for a watcher.
  void start();

  // Shows the title, icon and tooltip of `view`, signalling what changed. The number is
  // drawn into the icon and nowhere else: Xfce's and Plasma's trays show no label, and a
  // host that shows both (GNOME's AppIndicator extension) would show it twice; so the
  // label stays empty and the icon is the pixmap, without an icon name that a host would
  // prefer to it.
  void show(const IndicatorView& view);

 private:
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self);
  static void onNameAcquired(GDBusConnection*, const gchar*, gpointer self);
  static void onNameLost(GDBusConnection*, const gchar*, gpointer self);
  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
  static void onRegistered(GObject* source, GAsyncResult* result, gpointer self);
  void registerWithWatcher();
  void emit(const char* signal, GVariant* parameters);
  GVariant* pixmapsVariant() const;
  GVariant* toolTipVariant() const;

  GDBusConnection* bus_;
  StatusNotifierItemSettings settings_;
  std::function<void()> onActivate_;
  std::string busName_;
  guint registration_ = 0;
  guint ownership_ = 0;
  guint watch_ = 0;
  bool nameOwned_ = false;
  bool watcherPresent_ = false;
  bool saidWaiting_ = false;
  GCancellable* cancellable_;
  std::optional<std::string> failure_;
  std::string label_;
  std::optional<int> panelNumber_;
  std::vector<Pixmap> pixmaps_;
  std::string tooltipTitle_;
  std::string tooltipBody_;
};

}  // namespace vantorel::menubar::linux_backend
