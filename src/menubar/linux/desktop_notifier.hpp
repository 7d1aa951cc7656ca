#pragma once

#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>

namespace vantorel::menubar::linux_backend {

// Desktop notifications through the session's org.freedesktop.Notifications server.
// Sending never blocks: the call and its reply go through the main context. Activating a
// notification this object sent (its default action) calls `onActivated`.
class DesktopNotifier {
 public:
  DesktopNotifier(GDBusConnection* bus, std::string appName, std::function<void()> onActivated);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows `summary` (and `body`, which may be empty). Where no server answers, says so
  // once on standard error.
  void notify(const std::string& summary, const std::string& body, const std::string& iconName);

 private:
  static void onSent(GObject* source, GAsyncResult* result, gpointer self);
  static void onActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer self);

  GDBusConnection* bus_;
  std::string appName_;
  std::function<void()> onActivated_;
  GCancellable* cancellable_;
  guint subscription_ = 0;
  std::set<guint32> sent_;
  bool saidUnavailable_ = false;
};

}  // namespace vantorel::menubar::linux_backend
