/*
 * Forwards two property notifications of libadwaita's style manager into one signal, whose address
 * is handed to both handlers, and reads the current values afresh on each request.
 */
#include "app/gtk/style_appearance.hpp"

#include <adwaita.h>

namespace vantorel::app::gtk {

namespace {

void onNotify(GObject* /*manager*/, GParamSpec* /*property*/, gpointer self) {
  static_cast<sigc::signal<void()>*>(self)->emit();
}

}  // namespace

StyleAppearance::StyleAppearance() : manager_(adw_style_manager_get_default()) {
  g_object_ref(manager_);
  darkHandler_ = g_signal_connect(manager_, "notify::dark", G_CALLBACK(onNotify), &changed_);
  contrastHandler_ =
      g_signal_connect(manager_, "notify::high-contrast", G_CALLBACK(onNotify), &changed_);
}

// The handlers point at changed_, so they are disconnected before it is destroyed; the manager can
// outlive this object.
StyleAppearance::~StyleAppearance() {
  g_signal_handler_disconnect(manager_, darkHandler_);
  g_signal_handler_disconnect(manager_, contrastHandler_);
  g_object_unref(manager_);
}

AppearanceState StyleAppearance::current() const {
  return {adw_style_manager_get_dark(manager_) != FALSE ? Appearance::dark : Appearance::light,
          adw_style_manager_get_high_contrast(manager_) != FALSE};
}

}  // namespace vantorel::app::gtk
