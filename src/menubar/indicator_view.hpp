#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/heat_watch.hpp"
#include "menubar/read_outcome.hpp"

namespace vantorel::menubar {

// What the indicator knows: the outcome of its latest poll (absent before the first one
// has answered), whether it starts at login and whether it warns when the machine runs hot.
struct IndicatorState {
  std::optional<ReadOutcome> latest;
  bool startsAtLogin = false;
  bool warnsWhenHot = true;
};

// The menu's item ids. They stay the same whatever the menu shows, so a host that holds
// an id from an older layout still reaches the same action.
enum MenuItemId : int {
  rootItem = 0,
  firstReadingItem = 1,  // 1 to 6: the readings, in the order of readingRows()
  statusItem = 10,       // why there is no reading, or that the first one is on its way
  readingsSeparatorItem = 20,
  openItem = 30,
  startAtLoginItem = 31,
  actionsSeparatorItem = 32,
  quitItem = 33,
  warnWhenHotItem = 34,
  historyItem = 35,
};

struct MenuLine {
  enum class Kind { text, separator, action, check };

  int id = 0;
  Kind kind = Kind::text;
  std::string label;
  // Only for Kind::check.
  bool checked = false;

  friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

// Everything the panel shows of the indicator, as texts.
struct IndicatorView {
  // The item's title (its accessible name): the chip temperature, or the en dash.
  std::string label;
  // The whole degrees drawn into the icon; absent shows the thermometer instead.
  std::optional<int> panelNumber;
  std::string tooltipTitle;
  // One line per reading ("CPU: 45°C"), or the problem, lines joined by "\n".
  std::string tooltipBody;
  std::vector<MenuLine> menu;

  friend bool operator==(const IndicatorView&, const IndicatorView&) = default;
};

// Looks up the display text of a key (presentation::localized in the program).
using TextLookup = std::function<std::string(std::string_view key)>;

// Joins a reading's label and value on one line.
inline constexpr std::string_view readingLineSeparator = ": ";

// The text key of a problem's explanation.
std::string_view problemTextKey(ReadProblem problem);

// The explanation of a problem, its placeholder (where it has one) filled in.
std::string problemText(ReadProblem problem, const TextLookup& text);

// The notification's title for `warning` ("Chip at 97 °C").
std::string heatWarningText(const HeatWarning& warning, const TextLookup& text);

// The view of `state`; numbers in the user's locale, texts through `text`.
IndicatorView indicatorView(const IndicatorState& state, const TextLookup& text);

}  // namespace vantorel::menubar
