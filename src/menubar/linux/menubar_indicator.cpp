#include "menubar/linux/menubar_indicator.hpp"

#include <cstdio>
#include <utility>

#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::menubar::linux_backend {

namespace {

constexpr std::chrono::seconds pollPause{5};
constexpr const char* indicatorId = "com.dostrevel.vantorel.menubar";
constexpr const char* iconName = "com.dostrevel.vantorel.sensors-symbolic";
// The sizes panels ask for most; a host scales the nearest one.
constexpr int pixmapSizes[] = {16, 22, 24, 32, 48};

StatusNotifierItemSettings itemSettings(const std::string& iconThemePath) {
  StatusNotifierItemSettings settings;
  settings.id = indicatorId;
  settings.iconName = iconName;
  settings.iconThemePath = iconThemePath;
  for (const int size : pixmapSizes) {
    settings.pixmaps.push_back(thermometerPixmap(size));
  }
  settings.menuPath = dbusMenuPath;
  return settings;
}

}  // namespace

MenubarIndicator::MenubarIndicator(Parts parts)
    : loop_(parts.loop),
      text_([](std::string_view key) { return presentation::localized(key); }),
      autostart_(parts.ownProgram, text_(presentation::text_keys::window)),
      launcher_(parts.bus, parts.appProgram),
      menu_(parts.bus, [this](int id) { onClicked(id); }),
      item_(parts.bus, itemSettings(parts.iconThemePath), [this] { onClicked(openItem); }),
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
  refresh();
  item_.start();
  poller_.start();
}

void MenubarIndicator::onOutcome(const ReadOutcome& outcome) {
  if (const auto* snapshot = std::get_if<sensors::MacSensors>(&outcome);
      snapshot != nullptr && recordReading_) {
    recordReading_(*snapshot);
  }
  state_.latest = outcome;
  refresh();
}

void MenubarIndicator::onClicked(int itemId) {
  switch (itemId) {
    case openItem:
      if (const auto problem = launcher_.open()) {
        std::fprintf(stderr, "vantorel-sensors-menubar: cannot open Vantorel Sensors: %s\n",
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
