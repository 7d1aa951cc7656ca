/*
 * Works out two paths by text alone, without touching the disk: where the history file lives, and
 * what a damaged one is called once it is set aside.
 */
#include "history/store_files.hpp"

#include <string>

#include "sensors/snapshot_json.hpp"

namespace vantorel::history {

std::filesystem::path asideName(const std::filesystem::path& file, Clock::time_point now) {
  std::string stamp = sensors::formatInternetDate(now).value_or("unknown-time");
  // Without a formatted date the fallback also loses its hyphen, so the name then ends in
  // "unknowntime".
  std::erase(stamp, '-');
  std::erase(stamp, ':');
  std::filesystem::path aside = file;
  aside += ".damaged-" + stamp;
  return aside;
}

std::optional<std::filesystem::path> historyFileIn(std::string_view xdgStateHome,
                                                   std::string_view home) {
  std::filesystem::path folder;
  // A relative value counts as unset, so the result never depends on the current directory.
  if (!xdgStateHome.empty() && xdgStateHome.front() == '/') {
    folder = std::filesystem::path(xdgStateHome);
  } else if (!home.empty() && home.front() == '/') {
    folder = std::filesystem::path(home) / ".local" / "state";
  } else {
    return std::nullopt;
  }
  return folder / "vantorel-sensors" / "history.sqlite3";
}

}  // namespace vantorel::history
