#pragma once

#include <gtkmm/window.h>

#include <functional>

namespace vantorel::app::gtk {

// Runs `work` once on the main thread, right after the window's frame clock has painted
// the window's first frame: for what the first frame does not need. Call it before the
// window is realized (before present()).
void afterFirstFrame(Gtk::Window& window, std::function<void()> work);

}  // namespace vantorel::app::gtk
