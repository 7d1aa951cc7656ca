/*
 * Lets GUI tests find widgets in a live GTK tree, wait until changes are drawn, and read a
 * window's pixels and boxes. The tree walks report the state at the moment of the call, so a test
 * that changed something runs settle() first. Captures go through an XDisplay with its own X
 * connection, so they show only what GTK's requests have already made the server draw.
 */
#include "widget_probe.hpp"

// GoogleTest before the X11 headers: Xlib's macros (None, Bool, Status) break its names.
#include <gtest/gtest.h>

#include <gdk/x11/gdkx.h>
#include <gdkmm/frameclock.h>

#include <thread>

#include "x_windows.hpp"

namespace vantorel::gui_testing {

namespace {

// Adds a widget before descending into its children, which gives tree order; hidden widgets count
// too.
void collect(Gtk::Widget& widget, const std::string& name, std::vector<Gtk::Widget*>& found) {
  if (widget.get_name().raw() == name) {
    found.push_back(&widget);
  }
  for (Gtk::Widget* child = widget.get_first_child(); child != nullptr;
       child = child->get_next_sibling()) {
    collect(*child, name, found);
  }
}

}  // namespace

std::vector<Gtk::Widget*> findAll(Gtk::Widget& root, const std::string& name) {
  std::vector<Gtk::Widget*> found;
  collect(root, name, found);
  return found;
}

// EXPECT_EQ lets the test carry on after a mismatch, so callers must cope with null for zero
// matches as well as for two.
Gtk::Widget* findOne(Gtk::Widget& root, const std::string& name) {
  const auto found = findAll(root, name);
  EXPECT_EQ(found.size(), 1U) << "widgets named " << name;
  return found.size() == 1 ? found.front() : nullptr;
}

void collectLabels(Gtk::Widget& widget, std::vector<Gtk::Label*>& labels) {
  // A hidden widget cuts off its whole subtree. Unlike isShown(), the ancestors of the starting
  // widget are not looked at.
  if (!widget.get_visible()) {
    return;
  }
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    labels.push_back(label);
  }
  for (Gtk::Widget* child = widget.get_first_child(); child != nullptr;
       child = child->get_next_sibling()) {
    collectLabels(*child, labels);
  }
}

bool isShown(const Gtk::Widget& widget) {
  for (const Gtk::Widget* current = &widget; current != nullptr; current = current->get_parent()) {
    if (!current->get_visible()) {
      return false;
    }
  }
  return true;
}

void settle(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
  }
  // Waits until the server has handled GTK's requests; a capture over another connection could
  // otherwise overtake them.
  gdk_display_sync(gdk_display_get_default());
}

void settle(Gtk::Window& window, std::chrono::milliseconds duration) {
  settle(duration);
  GdkFrameClock* clock =
      window.get_frame_clock() != nullptr ? window.get_frame_clock()->gobj() : nullptr;
  if (clock == nullptr) {
    return;
  }
  bool painted = false;
  // The handler writes to a local variable, so it must be disconnected before this function
  // returns.
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  // Asks for a frame even if nothing changed, since an idle clock might not paint again.
  window.queue_draw();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!painted && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_signal_handler_disconnect(clock, handler);
  settle(std::chrono::milliseconds(0));
}

Image captureWindow(Gtk::Window& window) {
  GdkSurface* surface = window.get_surface()->gobj();
  XDisplay display;
  return display.capture(gdk_x11_surface_get_xid(surface));
}

unsigned long xWindowOf(Gtk::Window& window) {
  return gdk_x11_surface_get_xid(window.get_surface()->gobj());
}

Box boundsInWindow(Gtk::Widget& widget, Gtk::Window& window) {
  graphene_rect_t bounds;
  // Fractions are cut off, so an x of 24.6 becomes 24; if no bounds can be computed, the box is
  // all zeros.
  if (gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds) == FALSE) {
    return {};
  }
  return {static_cast<int>(bounds.origin.x), static_cast<int>(bounds.origin.y),
          static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height)};
}

}  // namespace vantorel::gui_testing
