/*
 * Hooks the work to the frame clock when the window is realized, then runs it after the first
 * paint and drops the handler.
 */
#include "app/gtk/first_frame.hpp"

#include <gdkmm/frameclock.h>

#include <memory>
#include <utility>

namespace vantorel::app::gtk {

namespace {

using Work = std::function<void()>;

void onAfterPaint(GdkFrameClock* clock, gpointer data) {
  // Disconnected first: the work may do anything, even paint again.
  auto work = std::move(*static_cast<Work*>(data));
  // Disconnecting gives up the closure that owns data, so only the local copy is used from here.
  g_signal_handlers_disconnect_by_data(clock, data);
  work();
}

void destroyWork(gpointer data, GClosure* /*closure*/) {
  delete static_cast<Work*>(data);
}

}  // namespace

void afterFirstFrame(Gtk::Window& window, std::function<void()> work) {
  window.signal_realize().connect(
      [&window, work = std::move(work)] {
        // The window has a frame clock only once it is realized, hence the connection is made in
        // here.
        g_signal_connect_data(window.get_frame_clock()->gobj(), "after-paint",
                              G_CALLBACK(&onAfterPaint), new Work(work), &destroyWork,
                              static_cast<GConnectFlags>(0));
      },
      false);
}

}  // namespace vantorel::app::gtk
