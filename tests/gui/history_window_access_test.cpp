// The history window as a screen reader and a keyboard user meet it: each graph an image
// with its name and a description of what it shows, the range buttons and "Export…" in
// the Tab order and usable from the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessible_tree.hpp"
#include "app/history/graph_texts.hpp"
#include "history_window_fixture.hpp"
#include "x_keyboard.hpp"

namespace vantorel::gui_testing {
namespace {

// Adds real key presses to the shared fixture, so the tests below reach the widgets through the X
// server instead of calling them directly.
class HistoryWindowAccessTest : public HistoryWindowTest {
 protected:
  // The ASSERT leaves only this helper, so a failed key press marks the test as failed but the
  // caller goes on. The 150 ms let the window act on one chord before the next is typed.
  void typeOnWindow(const std::vector<std::string>& keysyms) {
    ASSERT_TRUE(typeChord(xWindowOf(*window_), keysyms));
    settle(*window_, 150ms);
  }
};

TEST_F(HistoryWindowAccessTest, EachGraphIsAnImageNamedAndDescribedWithItsFigures) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  open();
  const auto tree = AccessibleTree::read();
  const auto images = AccessibleTree::find(tree, "image");
  const auto graphs = view_->shownGraphs();
  // The loop pairs images and graphs by index, so unequal counts have to end the test here.
  ASSERT_EQ(images.size(), graphs.size());
  ASSERT_EQ(images.size(), 4U);
  const auto lookup = [](std::string_view key) { return localized(key); };
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& graph = graphs[i]->graph();
    SCOPED_TRACE(images[i].name);
    EXPECT_EQ(images[i].name, localized(app::history_view::graphTitleKey(graph.kind)));
    // The expected text is built from the graph's own data, so this checks that it reaches the
    // accessibility tree whole; the loop below checks what it has to contain.
    EXPECT_EQ(images[i].description,
              app::history_view::graphDescription(graph, HistoryRange::oneDay,
                                                  presentation::currentNumberLocale(), lookup));
    for (const auto key : {keys::historyOneDay, keys::historyMinimum, keys::historyMean,
                           keys::historyMaximum, keys::historyLatest}) {
      // Filling in an empty string leaves the fixed words, so the search does not depend on the
      // figure. It works only while the placeholder stands at an end of the text.
      const std::string part = presentation::formatWithString(localized(key), "");
      EXPECT_NE(images[i].description.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(images[i].has("focusable"));
    EXPECT_TRUE(images[i].has("showing"));
  }
  // The range buttons: one checked, the one shown.
  const auto toggles = AccessibleTree::find(tree, "radio button");
  ASSERT_EQ(toggles.size(), app::history_view::historyRanges.size());
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    const auto range = app::history_view::historyRanges[i];
    EXPECT_EQ(toggles[i].name, localized(app::history_view::rangeKey(range)));
    // Comparing two booleans checks both directions: the one-day button, shown because no range is
    // stored, must be checked and the others must not.
    EXPECT_EQ(toggles[i].has("checked"), range == HistoryRange::oneDay) << toggles[i].name;
  }
  EXPECT_EQ(AccessibleTree::find(tree, "push button", localized(keys::historyExport)).size(), 1U);

  // A new range is said anew.
  choose(HistoryRange::sevenDays);
  // The earlier tree was read before the range changed, so it has to be read again.
  const auto again = AccessibleTree::find(AccessibleTree::read(), "image");
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again.front().description.find(localized(keys::historySevenDays)), std::string::npos)
      << again.front().description;
}

TEST_F(HistoryWindowAccessTest, TabReachesTheRangesExportAndEveryGraphAndKeysUseThem) {
  vantorel::testing::recordStretches(historyFile_, fixedNow, monthOfReadings);
  exportTarget_ = state_.path() / "keyboard.csv";
  open();
  // Without a focused widget the first Tab lands on the first range button. This happens before
  // the recording starts, so that it holds only the stops made by the ten presses.
  window_->unset_focus();
  settle(*window_);
  AccessibleEventRecording recording;
  ASSERT_TRUE(recording.listening()) << recording.log();
  // Five ranges, the export button and four graphs make ten stops.
  for (int press = 0; press < 10; ++press) {
    typeOnWindow({"Tab"});
  }
  const std::vector<std::string> focused = focusStops(recording.finish());
  std::vector<std::string> expected;
  expected.reserve(10);
  for (const auto range : app::history_view::historyRanges) {
    expected.push_back("radio button: " + localized(app::history_view::rangeKey(range)));
  }
  expected.push_back("push button: " + localized(keys::historyExport));
  for (const auto key :
       {keys::historyChip, keys::historySsd, keys::historyBattery, keys::historyFans}) {
    expected.push_back("image: " + localized(key));
  }
  // Comparing the whole list also catches a stop that is missing, extra or out of order.
  EXPECT_EQ(focused, expected);

  // Back to "7 days" and Space chooses it; on to "Export…" and Enter exports.
  window_->unset_focus();
  settle(*window_);
  // Four stops from no focus: 10 minutes, 1 hour, 1 day, 7 days.
  for (int press = 0; press < 4; ++press) {
    typeOnWindow({"Tab"});
  }
  // Taken before the key press, because the history may already be shown again while typeOnWindow
  // settles.
  const int before = shownCount_;
  typeOnWindow({"space"});
  waitForShown(before + 1);
  EXPECT_EQ(view_->range(), HistoryRange::sevenDays);
  EXPECT_EQ(defaults_->texts.at("sensors.history.range"), "7d");
  typeOnWindow({"Tab"});
  typeOnWindow({"Tab"});
  typeOnWindow({"Return"});
  // Waits at most 200 times 25 ms, five seconds. If no file comes, contents() gives an empty
  // string and the comparison below fails.
  for (int i = 0; i < 200 && !fs::exists(*exportTarget_); ++i) {
    settle(25ms);
  }
  EXPECT_EQ(contents(*exportTarget_), ctlHistory(fixedNow - 7 * 24h, fixedNow));
}

}  // namespace
}  // namespace vantorel::gui_testing
