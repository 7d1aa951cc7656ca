/*
 * Turns polled sensor readings into what the desktop shows. Each outcome from the poller is
 * recorded and checked for heat if it holds a reading, then stored in `state_`, and `refresh`
 * derives one view from that state for both the panel item and the menu. User input comes back as
 * item ids through `onClicked`, whether it began in the menu, on the panel item or on a
 * notification. Thresholds and panel tone are read once, at construction, so a later change to
 * either needs a restart.
 */
#include "menubar/linux/menubar_indicator.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "menubar/heat_settings.hpp"
#include "menubar/linux/panel_tone.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::menubar::linux_backend {

namespace {

// Counted from the end of one read to the start of the next: a read that takes 2 s puts about 7 s
// between two starts.
constexpr std::chrono::seconds pollPause{5};
constexpr const char* indicatorId = "com.dostrevel.vantorel.menubar";
constexpr const char* iconName = "com.dostrevel.vantorel.sensors-symbolic";
// The sizes panels ask for most; a host scales the nearest one.
constexpr int pixmapSizes[] = {16, 22, 24, 32, 48};

StatusNotifierItemSettings itemSettings(GDBusConnection* bus, const std::string& iconThemePath) {
  StatusNotifierItemSettings settings;
  settings.id = indicatorId;
  settings.iconName = iconName;
  settings.iconThemePath = iconThemePath;
  settings.pixmapSizes.assign(std::begin(pixmapSizes), std::end(pixmapSizes));
  // May block for up to 500 ms while the portal is asked.
  settings.tone = panelTone(bus);
  settings.menuPath = dbusMenuPath;
  return settings;
}

// The thresholds in the defaults file, saying once on standard error which values could
// not be used.
HeatThresholds heatThresholds(const std::filesystem::path& file) {
  // A file that cannot be opened leaves `text` empty, so it is parsed like an empty one.
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  const HeatSettings settings = heatSettingsFrom(text.str());
  for (const std::string& problem : settings.problems) {
    std::fprintf(stderr, "vantorel-sensors-menubar: %s: %s\n", file.c_str(), problem.c_str());
  }
  return settings.thresholds;
}

}  // namespace

// Members are built in the order the header declares them. `text_` has to precede the members that
// are given its words, and `poller_` comes last, so it is destroyed first and delivers no outcome
// to members already gone.
MenubarIndicator::MenubarIndicator(Parts parts)
    : loop_(parts.loop),
      text_([](std::string_view key) { return presentation::localized(key); }),
      autostart_(parts.ownProgram, text_(presentation::text_keys::window)),
      launcher_(parts.bus, parts.appProgram),
      defaults_(parts.settingsFile),
      heat_(heatThresholds(parts.settingsFile)),
      // A warning leads to the readings over time, where the heat shows as it came.
      notifier_(parts.bus, text_(presentation::text_keys::window),
                [this] { onClicked(historyItem); }),
      menu_(parts.bus, [this](int id) { onClicked(id); }),
      item_(parts.bus, itemSettings(parts.bus, parts.iconThemePath),
            [this] { onClicked(openItem); }),
      recordReading_(std::move(parts.recordReading)),
      poller_(std::move(parts.agent), pollPause,
              [this](const ReadOutcome& outcome) { onOutcome(outcome); }) {}

std::optional<std::string> MenubarIndicator::failure() const {
  if (menu_.failure()) {
    return menu_.failure();
  }
  return item_.failure();
}

void MenubarIndicator::start() {
  state_.warnsWhenHot = !defaults_.boolForKey(heatWarningsOffKey);
  // Comes before `item_.start()` so that the title and tooltip are filled in by the time a host
  // learns of the item.
  refresh();
  item_.start();
  poller_.start();
}

void MenubarIndicator::onOutcome(const ReadOutcome& outcome) {
  if (const auto* snapshot = std::get_if<sensors::MacSensors>(&outcome);
      snapshot != nullptr && recordReading_) {
    recordReading_(*snapshot);
  }
  if (const auto* snapshot = std::get_if<sensors::MacSensors>(&outcome)) {
    watchHeat(*snapshot);
  }
  // A failed read is stored too, replacing the last reading in the view.
  state_.latest = outcome;
  refresh();
}

void MenubarIndicator::watchHeat(const sensors::MacSensors& snapshot) {
  // While warnings are off, `heat_` observes nothing.
  if (!state_.warnsWhenHot) {
    return;
  }
  for (const HeatWarning& warning : heat_.observe(snapshot, HeatWatch::Clock::now())) {
    notifier_.notify(heatWarningText(warning, text_), "", iconName);
  }
}

void MenubarIndicator::onClicked(int itemId) {
  switch (itemId) {
    case openItem:
      if (const auto problem = launcher_.open()) {
        std::fprintf(stderr, "vantorel-sensors-menubar: cannot open Vantorel Sensors: %s\n",
                     problem->c_str());
      }
      break;
    case historyItem:
      if (const auto problem = launcher_.openHistory()) {
        std::fprintf(stderr, "vantorel-sensors-menubar: cannot open the history: %s\n",
                     problem->c_str());
      }
      break;
    case startAtLoginItem:
      if (const auto problem = autostart_.setEnabled(!autostart_.enabled())) {
        std::fprintf(stderr, "vantorel-sensors-menubar: cannot change the autostart entry: %s\n",
                     problem->c_str());
      }
      refresh();
      break;
    case warnWhenHotItem:
      // The key means "off", so storing the current "on" state flips it: with warnings on, true is
      // stored, and reading it back below makes `warnsWhenHot` false.
      if (const auto problem = defaults_.setBool(heatWarningsOffKey, state_.warnsWhenHot)) {
        std::fprintf(stderr, "vantorel-sensors-menubar: cannot keep the setting: %s\n",
                     problem->c_str());
      }
      // Turned back on, it starts afresh: a machine still hot warns after its 30 s.
      state_.warnsWhenHot = !defaults_.boolForKey(heatWarningsOffKey);
      heat_ = HeatWatch(heat_.thresholds());
      refresh();
      break;
    case quitItem:
      g_main_loop_quit(loop_);
      break;
    default:
      break;
  }
}

void MenubarIndicator::refresh() {
  // Read each time: the user may remove the entry in the desktop's own settings.
  state_.startsAtLogin = autostart_.enabled();
  const IndicatorView view = indicatorView(state_, text_);
  item_.show(view);
  menu_.show(view.menu);
}

}  // namespace vantorel::menubar::linux_backend
