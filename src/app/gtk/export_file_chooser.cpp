/*
 * Builds a function that opens a native save dialog on each call and returns without waiting; the
 * answer arrives later through the response signal, which passes an accepted file's path to the
 * caller's callback.
 */
#include "app/gtk/export_file_chooser.hpp"

#include <giomm/file.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>

#include <memory>
#include <utility>

#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::app::gtk {

namespace {

constexpr const char* suggestedName = "vantorel-sensors-history.csv";

}  // namespace

std::function<void(std::function<void(std::filesystem::path)> chosen)> exportFileChooser(
    Gtk::Window& parent) {
  return [&parent](std::function<void(std::filesystem::path)> chosen) {
    namespace keys = presentation::text_keys;
    auto chooser = Gtk::FileChooserNative::create(
        presentation::localized(keys::historyExportTitle), parent, Gtk::FileChooser::Action::SAVE,
        presentation::localized(keys::historyExportSave),
        presentation::localized(keys::historyExportCancel));
    chooser->set_modal(true);
    chooser->set_current_name(suggestedName);
    auto csv = Gtk::FileFilter::create();
    csv->set_name("CSV");
    csv->add_mime_type("text/csv");
    csv->add_pattern("*.csv");
    chooser->add_filter(csv);
    // The chooser lives until it has answered: the handler holds the last reference.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([holder, chosen = std::move(chosen)](int response) {
      // Moving the reference out of the holder breaks the cycle in which the chooser owns its
      // handler and the handler owns the chooser; the local keeps the chooser alive until this
      // handler returns.
      const auto keep = std::move(*holder);
      // Cancelling or closing the dialog gives another response code and ends here without calling
      // chosen.
      if (response != static_cast<int>(Gtk::ResponseType::ACCEPT)) {
        return;
      }
      const auto file = keep->get_file();
      if (file) {
        chosen(file->get_path());
      }
    });
    chooser->show();
  };
}

}  // namespace vantorel::app::gtk
