/*
 * Turns the indicator's state into everything the panel shows, keeping nothing between calls. A
 * snapshot gives one line per reading, used in both tooltip and menu; a problem, or a first poll
 * still unanswered, gives a single status line in both places. The fixed menu entries follow in
 * either case.
 */
#include "menubar/indicator_view.hpp"

#include <cmath>

#include "menubar/temperature_pixmap.hpp"
#include "presentation/formatting.hpp"
#include "presentation/reading_rows.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::menubar {

namespace keys = presentation::text_keys;

std::string_view problemTextKey(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::agentOff:
      return keys::menubarAgentOff;
    case ReadProblem::agentNotAnswering:
      return keys::menubarAgentNotAnswering;
    case ReadProblem::unsignedCopy:
      return keys::menubarUnsigned;
    case ReadProblem::badSignature:
      return keys::menubarBadSignature;
    case ReadProblem::untrusted:
      return keys::menubarUntrusted;
    case ReadProblem::requirementNotMet:
      return keys::menubarRequirementNotMet;
    case ReadProblem::otherUser:
      return keys::menubarOtherUser;
    case ReadProblem::noReadings:
      return keys::menubarNoReadings;
  }
  // Reached only by a value outside the enumerators, which is then explained as an agent that does
  // not answer.
  return keys::menubarAgentNotAnswering;
}

std::string problemText(ReadProblem problem, const TextLookup& text) {
  std::string explanation = text(problemTextKey(problem));
  // These two tell the user which switch of the window to use, by its own label.
  if (problem == ReadProblem::agentOff || problem == ReadProblem::agentNotAnswering) {
    // The texts of these two keys need a placeholder for the label. A new problem whose text has
    // one must join the condition above, or it is returned unfilled.
    return presentation::formatWithString(explanation, text(keys::agentToggle));
  }
  return explanation;
}

std::string heatWarningText(const HeatWarning& warning, const TextLookup& text) {
  std::string_view key = keys::warningChip;
  switch (warning.reading) {
    case HotReading::chip:
      key = keys::warningChip;
      break;
    case HotReading::ssd:
      key = keys::warningSsd;
      break;
    case HotReading::battery:
      key = keys::warningBattery;
      break;
  }
  // Hot readings are well under a thousand degrees: no digit grouping to apply.
  return presentation::formatWithString(text(key), std::to_string(std::lround(warning.celsius)));
}

IndicatorView indicatorView(const IndicatorState& state, const TextLookup& text) {
  IndicatorView view;
  view.tooltipTitle = text(keys::window);

  // Null both before the first answer and when the latest poll ended in a problem; the else branch
  // below tells the two apart.
  const sensors::MacSensors* snapshot =
      state.latest ? std::get_if<sensors::MacSensors>(&*state.latest) : nullptr;
  // A snapshot without a chip temperature is treated like no snapshot here, so the label and icon
  // can lack a number while the tooltip still lists readings.
  view.label = presentation::formatTemperature(snapshot ? snapshot->chipCelsius : std::nullopt);
  view.panelNumber = panelNumber(snapshot ? snapshot->chipCelsius : std::nullopt);

  if (snapshot != nullptr) {
    // Ids count up from 1, so a tenth row would get the id of statusItem.
    int id = firstReadingItem;
    for (const auto& row : presentation::readingRows(*snapshot)) {
      std::string line = text(row.labelKey);
      line += readingLineSeparator;
      line += row.value;
      if (!view.tooltipBody.empty()) {
        view.tooltipBody += '\n';
      }
      // The tooltip must copy the line before the menu entry below moves it away.
      view.tooltipBody += line;
      view.menu.push_back({id++, MenuLine::Kind::text, std::move(line)});
    }
  } else {
    // Null here means that no poll has answered yet, which shows the "reading" text instead of an
    // explanation.
    const ReadProblem* problem = state.latest ? std::get_if<ReadProblem>(&*state.latest) : nullptr;
    view.tooltipBody =
        problem != nullptr ? problemText(*problem, text) : text(keys::menubarReading);
    view.menu.push_back({statusItem, MenuLine::Kind::text, view.tooltipBody});
  }

  view.menu.push_back({readingsSeparatorItem, MenuLine::Kind::separator, ""});
  view.menu.push_back({openItem, MenuLine::Kind::action, text(keys::menubarOpen)});
  // The menu's order is the order of these calls, not of the ids, which run 30, 35, 31, 34, 32,
  // 33. A new entry can go anywhere but needs an id of its own.
  view.menu.push_back({historyItem, MenuLine::Kind::action, text(keys::menubarHistory)});
  view.menu.push_back({startAtLoginItem, MenuLine::Kind::check, text(keys::menubarStartAtLogin),
                       state.startsAtLogin});
  view.menu.push_back(
      {warnWhenHotItem, MenuLine::Kind::check, text(keys::menubarWarnWhenHot), state.warnsWhenHot});
  view.menu.push_back({actionsSeparatorItem, MenuLine::Kind::separator, ""});
  view.menu.push_back({quitItem, MenuLine::Kind::action, text(keys::menubarQuit)});
  return view;
}

}  // namespace vantorel::menubar
