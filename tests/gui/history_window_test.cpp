// The history window's content in a real X server, over a real history file written
// through the store: the graphs of every range, the empty history, the range kept in the
// defaults, the live follow, the export beside `vantorel-sensorsctl history`, the pointer's
// read-out and the screenshots of each appearance.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "history_window_fixture.hpp"

namespace vantorel::gui_testing {
namespace {

TEST_F(HistoryWindowTest, EveryRangeShowsAGraphPerValueWithItsFiguresAndNoLineAcrossGaps) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  open();
  const struct {
    HistoryRange range;
    std::size_t chipSegments;  // the chip's line, between gaps
  } cases[] = {
      {HistoryRange::tenMinutes, 2},  // the two-minute pause
      {HistoryRange::oneHour, 2},
      // At a minute or more per row a two-minute pause is too short to show.
      {HistoryRange::oneDay, 1},
      {HistoryRange::sevenDays, 2},  // the last two hours, and the day three days ago
      {HistoryRange::thirtyDays, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(app::history_view::rangeSettingName(c.range)));
    choose(c.range);
    EXPECT_FALSE(view_->showsEmptyHistory());
    const auto graphs = view_->shownGraphs();
    ASSERT_EQ(graphs.size(), 4U);
    const std::vector<app::history_view::GraphKind> kinds{
        app::history_view::GraphKind::chip, app::history_view::GraphKind::ssd,
        app::history_view::GraphKind::battery, app::history_view::GraphKind::fans};
    for (std::size_t i = 0; i < graphs.size(); ++i) {
      EXPECT_EQ(graphs[i]->graph().kind, kinds[i]);
      EXPECT_TRUE(isShown(*graphs[i]));
    }
    EXPECT_EQ(graphs[3]->graph().lines.size(), 2U) << "one line per fan";
    const auto& chip = graphs[0]->graph();
    EXPECT_EQ(chip.lines.front().segments.size(), c.chipSegments);
    EXPECT_GE(chip.figures.min, 40.0);
    EXPECT_LE(chip.figures.max, 70.0);
    const auto image = screenshot(std::string("range-") +
                                  std::string(app::history_view::rangeSettingName(c.range)));
    // Drawn: the chip's line in the accent colour is on the screen.
    const auto accent = app::Palette::accent().resolveValue(view_->appearance().appearance,
                                                            view_->appearance().increasedContrast);
    EXPECT_GT(countColor(image, accent), 100U) << colorText(accent);
  }
  EXPECT_EQ(defaults_->texts.at("sensors.history.range"), "30d");
}

TEST_F(HistoryWindowTest, FoldedRowsAreBandsAroundTheirMean) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  open();
  choose(HistoryRange::thirtyDays);
  const auto& chip = view_->shownGraphs().front()->graph();
  bool banded = false;
  for (const auto& segment : chip.lines.front().segments) {
    for (const auto& point : segment) {
      EXPECT_LE(point.min, point.mean);
      EXPECT_LE(point.mean, point.max);
      banded = banded || point.max > point.min;
    }
  }
  EXPECT_TRUE(banded);
}

TEST_F(HistoryWindowTest, AnEmptyHistorySaysSoAndWhatFillsIt) {
  const struct {
    const char* name;
    std::vector<Stretch> stretches;  // none: no history file at all
    bool file;
  } cases[] = {
      {"no file yet", {}, false},
      {"nothing in the last ten minutes", {{3h, 2h}}, true},
  };
  defaults_->texts["sensors.history.range"] = "10m";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) {
      vantorel::testing::recordStretches(historyFile_, fixedNow, c.stretches);
    }
    open();
    EXPECT_TRUE(view_->showsEmptyHistory());
    EXPECT_TRUE(view_->shownGraphs().empty());
    EXPECT_FALSE(view_->statusLine().get_visible()) << view_->statusLine().get_text();
    for (const auto& [name, key] : {std::pair{"history-empty-title", keys::historyEmpty},
                                    std::pair{"history-empty-hint", keys::historyEmptyHint}}) {
      auto* label = findOneAs<Gtk::Label>(*window_, name);
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(isShown(*label));
      EXPECT_EQ(label->get_text().raw(), localized(key));
    }
    screenshot(std::string("empty-") + (c.file ? "range" : "file"));
  }
  // The history window never makes the file itself: the recorders do.
  fs::remove_all(historyFile_.parent_path());
  open();
  EXPECT_FALSE(fs::exists(historyFile_));
}

TEST_F(HistoryWindowTest, TheLastRangeChosenIsShownNextTimeAndAStrangeOneIsIgnored) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  const struct {
    std::optional<std::string> stored;
    HistoryRange shown;
  } cases[] = {
      {std::nullopt, HistoryRange::oneDay},
      {"7d", HistoryRange::sevenDays},
      {"10m", HistoryRange::tenMinutes},
      {"1 week", HistoryRange::oneDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("nothing"));
    defaults_->texts.clear();
    if (c.stored) {
      defaults_->texts["sensors.history.range"] = *c.stored;
    }
    open();
    EXPECT_EQ(view_->range(), c.shown);
    EXPECT_TRUE(view_->rangeButton(c.shown).get_active());
  }
  choose(HistoryRange::oneHour);
  EXPECT_EQ(defaults_->texts.at("sensors.history.range"), "1h");
  for (const HistoryRange range : app::history_view::historyRanges) {
    EXPECT_EQ(view_->rangeButton(range).get_active(), range == HistoryRange::oneHour);
  }
}

// Readings recorded while the window is open appear without the user doing anything.
TEST_F(HistoryWindowTest, FollowsNewReadingsWhileOpen) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, {{5min, 1min}});
  defaults_->texts["sensors.history.range"] = "10m";
  open(/*refresh=*/100ms);
  const auto before = view_->shownGraphs().front()->graph().figures;
  {
    auto opened = history::HistoryDatabase::open(historyFile_, {.create = false});
    auto& database = *std::get<std::unique_ptr<history::HistoryDatabase>>(opened);
    sensors::MacSensors hot;
    hot.date = fixedNow + 5s;
    hot.chipCelsius = 93;
    ASSERT_EQ(database.insert(hot), std::nullopt);
  }
  now_ = fixedNow + 6s;
  for (int i = 0; i < 200; ++i) {
    settle(25ms);
    if (view_->shownGraphs().front()->graph().figures.latest == 93) {
      break;
    }
  }
  const auto after = view_->shownGraphs().front()->graph().figures;
  EXPECT_EQ(after.latest, 93);
  EXPECT_EQ(after.max, 93);
  EXPECT_NE(before.max, after.max);
}

// A file that is not a history says so in the status line; once the file reads again (the
// recorder sets a damaged one aside and starts afresh) the graphs come and the line goes.
TEST_F(HistoryWindowTest, AnUnreadableHistorySaysWhyUntilItReadsAgain) {
  fs::create_directories(historyFile_.parent_path());
  std::ofstream(historyFile_) << "not a database, but long enough to be read as one.........\n";
  defaults_->texts["sensors.history.range"] = "1h";
  open(/*refresh=*/100ms);
  EXPECT_TRUE(view_->statusLine().get_visible());
  const std::string status = view_->statusLine().get_text();
  EXPECT_TRUE(
      status.starts_with(presentation::formatWithString(localized(keys::historyReadFailed), "")))
      << status;
  EXPECT_FALSE(view_->showsEmptyHistory()) << "an unreadable history is not an empty one";

  fs::remove(historyFile_);
  vantorel::testing::recordStretches(historyFile_, fixedNow, {{30min, 0s}});
  for (int i = 0; i < 200 && view_->shownGraphs().empty(); ++i) {
    settle(25ms);
  }
  EXPECT_EQ(view_->shownGraphs().size(), 4U);
  EXPECT_FALSE(view_->statusLine().get_visible()) << view_->statusLine().get_text();
}

// The export is `vantorel-sensorsctl history` of the same stretch, byte for byte.
TEST_F(HistoryWindowTest, ExportSavesWhatCtlHistoryPrintsForTheShownRange) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  const struct {
    HistoryRange range;
    std::size_t minimumLines;
  } cases[] = {
      {HistoryRange::oneHour, 600},
      {HistoryRange::sevenDays, 1400},  // minute rows: a day of them, and the last two hours
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(app::history_view::rangeSettingName(c.range)));
    choose(c.range);
    exportTarget_ = state_.path() / ("export-" + std::string(rangeSettingName(c.range)) + ".csv");
    ASSERT_TRUE(pressExport());
    const std::string exported = contents(*exportTarget_);
    EXPECT_EQ(exported, ctlHistory(fixedNow - app::history_view::rangeLength(c.range), fixedNow));
    EXPECT_GE(static_cast<std::size_t>(std::count(exported.begin(), exported.end(), '\n')),
              c.minimumLines);
    EXPECT_TRUE(
        exported.starts_with("date,chipCelsius,ssdCelsius,batteryCelsius,fan1RPM,fan2RPM\n"))
        << exported.substr(0, 80);
    EXPECT_EQ(
        view_->statusLine().get_text().raw(),
        presentation::formatWithString(localized(keys::historyExported), exportTarget_->string()));
  }
}

TEST_F(HistoryWindowTest, AnExportThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  const fs::path locked = state_.path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    const char* name;
    fs::path target;
  };
  std::vector<Case> cases{{"a folder that is not there", state_.path() / "missing" / "history.csv"},
                          {"a file where the folder should be", historyFile_ / "history.csv"}};
  // Root writes into any folder.
  if (::access(locked.c_str(), W_OK) != 0) {
    cases.push_back({"a folder without write access", locked / "history.csv"});
  }
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exportTarget_ = c.target;
    ASSERT_TRUE(pressExport());
    const std::string status = view_->statusLine().get_text();
    EXPECT_TRUE(view_->statusLine().get_visible());
    EXPECT_TRUE(status.starts_with(
        presentation::formatWithString(localized(keys::historyExportFailed), "")))
        << status;
    EXPECT_NE(status.find(c.target.parent_path().string()), std::string::npos) << status;
    EXPECT_FALSE(fs::exists(c.target));
    EXPECT_TRUE(view_->exportButton().get_sensitive());
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(locked)) {
    left.push_back(entry.path());
  }
  EXPECT_TRUE(left.empty());
  fs::permissions(locked, fs::perms::owner_all);
}

// Pointing at a graph reads the time and the value there; in a gap there is nothing.
TEST_F(HistoryWindowTest, ThePointerReadsTheTimeAndValueButNothingInAGap) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  defaults_->texts["sensors.history.range"] = "10m";
  open();
  auto& chip = *view_->shownGraphs().front();
  const auto area = chip.plotArea();
  const auto xAt = [&](std::chrono::seconds ago) {
    return app::history_view::xFor(fixedNow - ago, fixedNow - 10min, fixedNow, area);
  };
  const std::string recent = chip.pointerTextAt(xAt(2min));
  EXPECT_NE(recent.find("°C"), std::string::npos) << recent;
  EXPECT_NE(recent.find(':'), std::string::npos) << recent;
  EXPECT_EQ(chip.pointerTextAt(xAt(6min)), "") << "a value read across the pause";

  auto& fans = *view_->shownGraphs().back();
  const std::string speeds = fans.pointerTextAt(xAt(2min));
  EXPECT_NE(speeds.find(presentation::formatWithString(localized(keys::historyFan), "1")),
            std::string::npos)
      << speeds;
  EXPECT_NE(speeds.find(presentation::formatWithString(localized(keys::historyFan), "2")),
            std::string::npos)
      << speeds;
}

// The window in this run's appearance (ctest runs this suite once per appearance), in
// English and German, with a month of readings and empty: saved as artifacts, and checked
// for being drawn in the palette's colours.
class HistoryScreenshots : public HistoryWindowTest {};

TEST_F(HistoryScreenshots, EachLanguageWithReadingsAndEmpty) {
  const auto appearance = appearanceName();
  const bool dark = appearance.starts_with("dark");
  const bool highContrast = appearance.ends_with("high-contrast");
  const auto color = [&](const app::DynamicColor& swatch) {
    return swatch.resolveValue(dark ? app::Appearance::dark : app::Appearance::light, highContrast);
  };
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    setenv("LANGUAGE", language, 1);
    setenv("LC_ALL", std::string(language) == "de" ? "de_DE.UTF-8" : "en_US.UTF-8", 1);
    fs::remove_all(historyFile_.parent_path());
    open();
    ASSERT_TRUE(view_->showsEmptyHistory());
    auto image = screenshot(std::string(language) + "-empty");
    EXPECT_EQ(image.at(4, image.height / 2), color(app::Palette::windowBackground()))
        << colorText(image.at(4, image.height / 2));

    vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
    view_->refresh();
    waitForShown(shownCount_ + 1);
    ASSERT_EQ(view_->shownGraphs().size(), 4U);
    image = screenshot(std::string(language) + "-day");
    EXPECT_GT(countColor(image, color(app::Palette::accent())), 100U);
    EXPECT_GT(countColor(image, color(app::Palette::cardBackground())), 10000U);
    EXPECT_EQ(view_->appearance().appearance == app::Appearance::dark, dark);
    EXPECT_EQ(view_->appearance().increasedContrast, highContrast);
  }
}

}  // namespace
}  // namespace vantorel::gui_testing
