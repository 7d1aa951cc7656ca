#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menubar/indicator_view.hpp"

namespace vantorel::menubar::linux_backend {

// The object path the menu is exported at.
inline constexpr const char* dbusMenuPath = "/MenuBar";

// The indicator's menu as a com.canonical.dbusmenu object on the session bus. Hosts fetch
// the layout with GetLayout and are told of every change by LayoutUpdated.
class DBusMenu {
 public:
  using ClickHandler = std::function<void(int itemId)>;

  DBusMenu(GDBusConnection* bus, ClickHandler onClicked);
  ~DBusMenu();
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  // Why the object could not be exported; absent when it is.
  const std::optional<std::string>& failure() const { return failure_; }

  // Shows `menu`; a new layout revision when it differs from the one shown.
  void show(const std::vector<MenuLine>& menu);

 private:
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self);
  void clicked(int id, const char* eventId);

  GDBusConnection* bus_;
  ClickHandler onClicked_;
  guint registration_ = 0;
  std::optional<std::string> failure_;
  std::vector<MenuLine> menu_;
  guint32 revision_ = 0;
};

}  // namespace vantorel::menubar::linux_backend
