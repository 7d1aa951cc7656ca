#pragma once

#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <string>
#include <vector>

#include "image.hpp"

namespace vantorel::gui_testing {

// Every descendant of `root` (itself included) whose widget name is `name`, in tree order.
std::vector<Gtk::Widget*> findAll(Gtk::Widget& root, const std::string& name);

// The one descendant named `name`; fails the test (and returns null) when there is not
// exactly one.
Gtk::Widget* findOne(Gtk::Widget& root, const std::string& name);

template <typename Widget>
Widget* findOneAs(Gtk::Widget& root, const std::string& name) {
  return dynamic_cast<Widget*>(findOne(root, name));
}

// Appends every label below `widget` (itself included) that is shown, in tree order.
void collectLabels(Gtk::Widget& widget, std::vector<Gtk::Label*>& labels);

// True when the widget and all its ancestors are visible: what the user can see.
bool isShown(const Gtk::Widget& widget);

// Runs the main loop for `duration`, long enough for GTK to lay out and draw what
// changed, and then until nothing more is pending.
void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(250));

// The same, and then until `window` has been laid out and drawn once more, however long a
// busy machine takes for that (up to 20 s).
void settle(Gtk::Window& window,
            std::chrono::milliseconds duration = std::chrono::milliseconds(100));

// The window's pixels as the X server shows them.
Image captureWindow(Gtk::Window& window);

// The X window that shows `window`.
unsigned long xWindowOf(Gtk::Window& window);

// The widget's box in window coordinates: x, y, width, height.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
Box boundsInWindow(Gtk::Widget& widget, Gtk::Window& window);

}  // namespace vantorel::gui_testing
