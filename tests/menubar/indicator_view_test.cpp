/*
 * Checks how the latest read outcome, or the lack of one, becomes what the indicator shows: panel
 * label and number, tooltip, and a menu with fixed item ids. Most tests build a state, hand it to
 * indicatorView() with a text lookup and compare the result; problem and heat warning texts are
 * also checked directly. The lookup chooses the language while LC_ALL sets the locale, so the
 * tests that compare formatted readings fix both.
 */
#include "menubar/indicator_view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "temporary_folder.hpp"

namespace vantorel::menubar {
namespace {

using vantorel::testing::ScopedEnvironment;
using Kind = MenuLine::Kind;

// The shipped catalogs, as the build compiled them.
const presentation::StringTables& shippedTables() {
  // Built on first use and then shared, so the catalogs are loaded once for all tests.
  static const presentation::StringTables tables(std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) /
                                                 "locale");
  return tables;
}

TextLookup textsIn(const std::string& language) {
  // Keeps its own copy of the language, because the lookup is used after the argument is gone.
  return [language](std::string_view key) { return shippedTables().localized(key, {language}); };
}

// CPU and GPU stay unset, so their rows must show a dash. The fractions make rounding visible:
// 29.8 becomes 30 and 41.9 becomes 42.
sensors::MacSensors laptop() {
  sensors::MacSensors snapshot;
  snapshot.chipCelsius = 52.0;
  snapshot.batteryCelsius = 29.8;
  snapshot.ssdCelsius = 41.9;
  snapshot.fanRPM = {2379};
  return snapshot;
}

// Keeps one entry per menu line; a separator yields an empty label, so positions still match the
// menu.
std::vector<std::string> labels(const IndicatorView& view) {
  std::vector<std::string> out;
  for (const MenuLine& line : view.menu) {
    out.push_back(line.label);
  }
  return out;
}

TEST(IndicatorViewTest, ShowsEveryReadingInTheUsersLanguageAndNumbers) {
  const struct {
    const char* locale;
    const char* language;
    const char* label;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
  } cases[] = {
      {"en_US.UTF-8",
       "en",
       "52°C",
       {"CPU: –", "GPU: –", "Chip: 52°C", "Battery: 30°C", "SSD: 42°C", "Fans: 2,379 RPM"},
       {"Open Vantorel Sensors", "History…", "Start at login", "Warn when hot", "Quit"}},
      {"de_DE.UTF-8",
       "de",
       "52 °C",
       {"CPU: –", "GPU: –", "Chip: 52 °C", "Batterie: 30 °C", "SSD: 42 °C", "Lüfter: 2.379 U/min"},
       {"Vantorel Sensoren öffnen", "Verlauf…", "Beim Anmelden starten", "Bei Hitze warnen",
        "Beenden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Has to be in place before the view is built and lasts for one pass of the loop, so each case
    // formats under its own locale.
    const ScopedEnvironment all("LC_ALL", c.locale);
    const IndicatorView view = indicatorView({laptop(), false}, textsIn(c.language));

    EXPECT_EQ(view.label, c.label);
    EXPECT_EQ(view.panelNumber, 52);
    EXPECT_EQ(view.tooltipTitle,
              std::string(c.language) == "en" ? "Vantorel Sensors" : "Vantorel Sensoren");
    // The tooltip holds the same lines as the top of the menu, joined by line breaks with none at
    // the end.
    std::string body;
    for (const auto& line : c.lines) {
      body += (body.empty() ? "" : "\n") + line;
    }
    EXPECT_EQ(view.tooltipBody, body);

    // The expected menu is the six readings, a separator, every action but the last, another
    // separator, and then Quit on its own.
    std::vector<std::string> expected = c.lines;
    expected.emplace_back("");
    expected.insert(expected.end(), c.actions.begin(), c.actions.end() - 1);
    expected.emplace_back("");
    expected.push_back(c.actions.back());
    EXPECT_EQ(labels(view), expected);
  }
}

TEST(IndicatorViewTest, MenuItemsKeepTheirIdsAndKinds) {
  const ScopedEnvironment all("LC_ALL", "en_US.UTF-8");
  // Only the autostart flag is given here. The third field keeps its default, and the check on
  // item 10 below shows that this default is on.
  const IndicatorView reading = indicatorView({laptop(), true}, textsIn("en"));
  // Six readings and the seven entries of the tail make 13, so the tail starts at index 6, with
  // the two check items at 9 and 10.
  ASSERT_EQ(reading.menu.size(), 13U);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(reading.menu[i].id, firstReadingItem + i);
    EXPECT_EQ(reading.menu[i].kind, Kind::text);  // shown, not clickable
  }
  const std::vector<std::pair<int, Kind>> tail{{readingsSeparatorItem, Kind::separator},
                                               {openItem, Kind::action},
                                               {historyItem, Kind::action},
                                               {startAtLoginItem, Kind::check},
                                               {warnWhenHotItem, Kind::check},
                                               {actionsSeparatorItem, Kind::separator},
                                               {quitItem, Kind::action}};
  for (std::size_t i = 0; i < tail.size(); ++i) {
    EXPECT_EQ(reading.menu[6 + i].id, tail[i].first);
    EXPECT_EQ(reading.menu[6 + i].kind, tail[i].second);
  }
  EXPECT_TRUE(reading.menu[9].checked);
  EXPECT_TRUE(reading.menu[10].checked);

  const IndicatorView failing = indicatorView({ReadProblem::agentOff, false, false}, textsIn("en"));
  // One status line replaces the six readings, so the same tail now starts at index 1 and the
  // check items move to 4 and 5. This is why items are told apart by id and not by position.
  ASSERT_EQ(failing.menu.size(), 8U);
  EXPECT_EQ(failing.menu[0].id, statusItem);
  EXPECT_EQ(failing.menu[0].kind, Kind::text);
  EXPECT_FALSE(failing.menu[4].checked);
  EXPECT_FALSE(failing.menu[5].checked);
  // The actions are the same items whatever the first lines show.
  EXPECT_EQ(failing.menu[2].id, openItem);
  EXPECT_EQ(failing.menu[3].id, historyItem);
  EXPECT_EQ(failing.menu[7].id, quitItem);
}

TEST(IndicatorViewTest, SaysWhyItCannotReadInTheTooltipAndTheFirstLine) {
  const ScopedEnvironment all("LC_ALL", "en_US.UTF-8");
  const struct {
    std::optional<ReadOutcome> latest;
    const char* text;
  } cases[] = {
      {std::nullopt, "Reading the sensors…"},
      {ReadProblem::agentOff,
       "The sensors agent is off. Turn on “Run the sensors agent in the background” in Vantorel "
       "Sensors."},
      {ReadProblem::agentNotAnswering,
       "The sensors agent does not answer. Turn “Run the sensors agent in the background” off and "
       "on again in Vantorel Sensors."},
      {ReadProblem::unsignedCopy,
       "This copy of the indicator is not signed, so the sensors agent "
       "does not serve it. Use the indicator installed with Vantorel "
       "Sensors."},
      {ReadProblem::noReadings, "This computer has no temperature or fan readings."},
  };
  // An absent outcome means that no read has finished yet. It gets a text of its own but the same
  // dash as a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const IndicatorView view = indicatorView({c.latest, false}, textsIn("en"));
    EXPECT_EQ(view.label, "–");
    EXPECT_EQ(view.tooltipBody, c.text);
    EXPECT_EQ(view.menu.front().label, c.text);
  }
}

TEST(IndicatorViewTest, EveryProblemHasAShippedTextOfItsOwn) {
  // Written out by hand, so a new ReadProblem is covered only once it is added here.
  const ReadProblem problems[] = {
      ReadProblem::agentOff,     ReadProblem::agentNotAnswering, ReadProblem::unsignedCopy,
      ReadProblem::badSignature, ReadProblem::untrusted,         ReadProblem::requirementNotMet,
      ReadProblem::otherUser,    ReadProblem::noReadings,
  };
  std::set<std::string> english;
  for (const ReadProblem problem : problems) {
    const std::string_view key = problemTextKey(problem);
    // The key must be in the shared list of text keys, not just in a catalog.
    EXPECT_NE(
        std::find(presentation::text_keys::all.begin(), presentation::text_keys::all.end(), key),
        presentation::text_keys::all.end())
        << key;
    for (const char* language : {"en", "de"}) {
      const std::string text = problemText(problem, textsIn(language));
      // Getting the key itself back counts as a missing translation.
      EXPECT_NE(text, key) << language;
      // A "%s" left in the text would be a placeholder that nobody filled in.
      EXPECT_EQ(text.find("%s"), std::string::npos) << text;
    }
    english.insert(problemText(problem, textsIn("en")));
  }
  // The set drops duplicates, so two problems sharing one English text would make it smaller than
  // the list.
  EXPECT_EQ(english.size(), std::size(problems));
}

TEST(IndicatorViewTest, WithoutAChipTemperatureTheLabelIsTheDashButTheRowsStay) {
  const ScopedEnvironment all("LC_ALL", "en_US.UTF-8");
  sensors::MacSensors fansOnly;
  // Of the two speeds only 1,200 gets a thousands separator, and the unit follows once, after the
  // last fan.
  fansOnly.fanRPM = {900, 1200};
  const IndicatorView view = indicatorView({fansOnly, false}, textsIn("en"));
  EXPECT_EQ(view.label, "–");
  EXPECT_EQ(view.panelNumber, std::nullopt);
  EXPECT_THAT(view.tooltipBody, ::testing::EndsWith("Fans: 900 · 1,200 RPM"));
  // One kind of reading is enough for the full menu: the other rows stay, and no status line takes
  // their place.
  EXPECT_EQ(view.menu.size(), 13U);
}

TEST(IndicatorViewTest, ChangesWhenTheAutostartEntryDoes) {
  const IndicatorView off = indicatorView({ReadProblem::agentOff, false}, textsIn("en"));
  const IndicatorView on = indicatorView({ReadProblem::agentOff, true}, textsIn("en"));
  // The views must compare as different even though their labels are equal, or a comparison of old
  // and new view would miss the changed check mark.
  EXPECT_NE(off, on);
  EXPECT_EQ(off.label, on.label);
}

// Degrees are rounded to the nearest whole number, not cut off: 96.6 gives 97 and 71.2 gives 71.
TEST(IndicatorViewTest, HeatWarningsNameTheReadingAndItsWholeDegrees) {
  const struct {
    HeatWarning warning;
    const char* language;
    const char* text;
  } cases[] = {
      {{HotReading::chip, 96.6}, "en", "Chip at 97 °C"},
      {{HotReading::ssd, 71.2}, "en", "SSD at 71 °C"},
      {{HotReading::battery, 50.0}, "en", "Battery at 50 °C"},
      {{HotReading::chip, 96.6}, "de", "Chip bei 97 °C"},
      {{HotReading::battery, 52.0}, "de", "Batterie bei 52 °C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(heatWarningText(c.warning, textsIn(c.language)), c.text);
  }
}

}  // namespace
}  // namespace vantorel::menubar
