/*
 * Switches the indicator's start at login on and off by writing or deleting one desktop entry
 * file. The path is settled at construction, and the file itself holds the on/off state: enabled()
 * reads it afresh on each call, so a change made by another program is seen. File errors come back
 * from setEnabled() as text with the path or the system's reason.
 */
#include "menubar/linux/autostart_file.hpp"

#include <glib.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "bundle/bundle.hpp"
#include "menubar/autostart_entry.hpp"

namespace vantorel::menubar::linux_backend {

namespace {

// An absent folder gives an absent path, on which enabled() is false and setEnabled() fails both
// ways.
std::optional<std::filesystem::path> userEntryPath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const auto folder =
      autostartFolder(configHome == nullptr ? "" : configHome, bundle::homeDirectory());
  if (!folder) {
    return std::nullopt;
  }
  return *folder / autostartFileName;
}

}  // namespace

AutostartFile::AutostartFile(std::filesystem::path program, std::string name)
    : AutostartFile(userEntryPath(), std::move(program), std::move(name)) {}

AutostartFile::AutostartFile(std::optional<std::filesystem::path> entryPath,
                             std::filesystem::path program, std::string name)
    : entryPath_(std::move(entryPath)), program_(std::move(program)), name_(std::move(name)) {}

bool AutostartFile::enabled() const {
  if (!entryPath_) {
    return false;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  // A file that is missing or cannot be read counts as switched off; the reason is dropped.
  if (!g_file_get_contents(entryPath_->c_str(), &contents, &length, nullptr)) {
    return false;
  }
  const bool on = autostartEntryEnabled(std::string_view(contents, length));
  g_free(contents);
  return on;
}

std::optional<std::string> AutostartFile::setEnabled(bool enabled) const {
  if (!entryPath_) {
    return "no home folder is known, so there is no autostart folder";
  }
  if (!enabled) {
    std::error_code error;
    // Removing an entry that is not there sets no error, so switching off twice succeeds.
    std::filesystem::remove(*entryPath_, error);
    if (error) {
      return entryPath_->string() + ": " + error.message();
    }
    return std::nullopt;
  }
  // Built before the disk is touched, so a refused path leaves the folder and any old entry as
  // they were.
  const auto text = autostartEntryText(program_.string(), name_);
  if (!text) {
    return program_.string() + ": this path cannot be written into an autostart entry";
  }
  std::error_code error;
  std::filesystem::create_directories(entryPath_->parent_path(), error);
  if (error) {
    return entryPath_->parent_path().string() + ": " + error.message();
  }
  GError* failure = nullptr;
  // Written to a temporary file and renamed over the old entry: never half an entry.
  if (!g_file_set_contents_full(entryPath_->c_str(), text->data(),
                                static_cast<gssize>(text->size()), G_FILE_SET_CONTENTS_CONSISTENT,
                                0644, &failure)) {
    std::string message = failure->message;
    g_error_free(failure);
    return message;
  }
  return std::nullopt;
}

}  // namespace vantorel::menubar::linux_backend
