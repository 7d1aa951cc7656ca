#pragma once

#include <gtkmm/window.h>

#include <filesystem>
#include <functional>

namespace vantorel::app::gtk {

// The history window's question where to save an export: GTK's file chooser for saving
// (through the desktop's file chooser portal where there is one), over `parent`, offering
// a CSV file name. Calls `chosen` with the local path the user picked; never when they
// cancel. `parent` must outlive the function.
std::function<void(std::function<void(std::filesystem::path)> chosen)> exportFileChooser(
    Gtk::Window& parent);

}  // namespace vantorel::app::gtk
