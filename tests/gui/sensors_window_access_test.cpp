// The window as a screen reader and a keyboard user meet it: its accessible tree read over
// AT-SPI as Orca reads it, the events Orca follows, and keys typed on the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accessible_tree.hpp"
#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "presentation/reading_rows.hpp"
#include "presentation/text_keys.hpp"
#include "window_fixture.hpp"
#include "x_keyboard.hpp"

namespace vantorel::gui_testing {
namespace {

namespace keys = presentation::text_keys;
using presentation::localized;

std::string said(std::string_view labelKey, const std::string& value) {
  return presentation::spokenReading(localized(labelKey), value);
}

// The six rows as they should be said for fixtureSnapshot(): words for what is missing,
// each fan speed with its unit.
std::vector<std::string> spokenFixtureReadings() {
  const auto snapshot = fixtureSnapshot();
  const std::int64_t first[] = {1200};
  const std::int64_t second[] = {2450};
  return {
      said(keys::cpu, localized(keys::noReading)),
      said(keys::gpu, localized(keys::noReading)),
      said(keys::chip, presentation::formatTemperature(snapshot.chipCelsius)),
      said(keys::battery, presentation::formatTemperature(snapshot.batteryCelsius)),
      said(keys::ssd, presentation::formatTemperature(snapshot.ssdCelsius)),
      said(keys::fans,
           presentation::formatFanSpeeds(first) + ", " + presentation::formatFanSpeeds(second)),
  };
}

std::vector<std::string> names(const std::vector<AccessibleObject>& objects) {
  std::vector<std::string> result;
  for (const auto& object : objects) {
    result.push_back(object.name);
  }
  return result;
}

class SensorsWindowAccessTest : public SensorsWindowTest {
 protected:
  void typeOnWindow(const std::vector<std::string>& keysyms) {
    ASSERT_TRUE(typeChord(xWindowOf(*window_), keysyms));
    settle(*window_, std::chrono::milliseconds(150));
  }

  // The one object of the tree with this role and name.
  static AccessibleObject one(const std::vector<AccessibleObject>& tree, const std::string& role,
                              const std::string& name) {
    const auto found = AccessibleTree::find(tree, role, name);
    EXPECT_EQ(found.size(), 1U) << role << " " << name;
    return found.empty() ? AccessibleObject{} : found.front();
  }
};

TEST_F(SensorsWindowAccessTest, EveryReadingIsAFocusableListItemSaidAsLabelAndValue) {
  open({.status = LoginItemStatus::enabled});
  const auto tree = AccessibleTree::read();

  const auto list = one(tree, "list", localized(keys::readings));
  EXPECT_NE(std::find(list.relations.begin(), list.relations.end(),
                      "labelled-by=" + localized(keys::readings)),
            list.relations.end())
      << "the heading labels the group";
  one(tree, "heading", localized(keys::readings));

  const auto items = AccessibleTree::find(tree, "list item");
  EXPECT_EQ(names(items), spokenFixtureReadings());
  for (const auto& item : items) {
    SCOPED_TRACE(item.name);
    EXPECT_TRUE(item.has("focusable"));
    EXPECT_TRUE(item.has("showing"));
    EXPECT_TRUE(item.has("visible"));
  }
  // Nothing in the tree is said as a bare dash or as a toolkit's type name.
  for (const auto& object : tree) {
    SCOPED_TRACE(object.role + " " + object.name);
    EXPECT_NE(object.name, presentation::missingValueText);
    EXPECT_EQ(object.name.find("Gtk"), std::string::npos);
    EXPECT_EQ(object.name.find("gtkmm"), std::string::npos);
    // The window's content is exposed as on screen, as it is.
    if (object.depth >= 1) {
      EXPECT_TRUE(object.has("showing"));
    }
  }
  // The thermometer is decoration and stays out of the tree.
  EXPECT_TRUE(AccessibleTree::find(tree, "filler").empty());
  EXPECT_TRUE(AccessibleTree::find(tree, "drawing area").empty());

  const auto status = one(tree, "status bar", localized(keys::agentOn));
  EXPECT_TRUE(status.has("showing"));
  const auto agentSwitch = one(tree, "check box", localized(keys::agentToggle));
  EXPECT_TRUE(agentSwitch.has("focusable"));
  EXPECT_TRUE(agentSwitch.has("checked"));
  const auto remove = one(tree, "push button", localized(keys::removeTitle));
  EXPECT_TRUE(remove.has("expandable"));
  EXPECT_FALSE(remove.has("expanded"));
  one(tree, "push button", localized(keys::close));
}

TEST_F(SensorsWindowAccessTest, BeforeTheFirstReadingEveryRowSaysItHasNone) {
  open({.status = LoginItemStatus::enabled, .withReading = false});
  const auto items = AccessibleTree::find(AccessibleTree::read(), "list item");
  ASSERT_EQ(items.size(), 6U);
  for (std::size_t index = 0; index < items.size(); ++index) {
    EXPECT_EQ(items[index].name, said(presentation::readingRows(std::nullopt)[index].labelKey,
                                      localized(keys::noReading)));
  }
}

// What Orca follows as the user presses Tab: the focus moves through every reading, then
// the switch and the buttons, and each stop is said by its name.
TEST_F(SensorsWindowAccessTest, TabReachesEveryReadingThenTheSwitchAndTheButtons) {
  open({.status = LoginItemStatus::enabled});
  // Start from the window itself, before its first focusable child.
  window_->unset_focus();
  settle(*window_);
  AccessibleEventRecording recording;
  ASSERT_TRUE(recording.listening()) << recording.log();
  for (int press = 0; press < 9; ++press) {
    typeOnWindow({"Tab"});
  }
  const std::vector<std::string> focused = focusStops(recording.finish());
  std::vector<std::string> expected;
  for (const auto& reading : spokenFixtureReadings()) {
    expected.push_back("list item: " + reading);
  }
  expected.push_back("check box: " + localized(keys::agentToggle));
  expected.push_back("push button: " + localized(keys::removeTitle));
  expected.push_back("push button: " + localized(keys::close));
  EXPECT_EQ(focused, expected);
}

// A new value on the poll, the agent going on from outside and a failure are each
// announced: the row's and the status bar's names change, and the failure appears as an
// alert.
TEST_F(SensorsWindowAccessTest, ChangesAreAnnounced) {
  const std::string masked = "Unit com.dostrevel.vantorel.sensors.agent.socket is masked.";
  open({.status = LoginItemStatus::notRegistered, .registerFailure = masked});
  // A screen reader has walked the window when it came up; GTK 4.8 sends events only
  // for objects someone has asked about.
  AccessibleTree::read();
  AccessibleEventRecording recording;
  ASSERT_TRUE(recording.listening()) << recording.log();

  // The next poll reads a hotter chip, and the agent was turned on elsewhere meanwhile.
  loginItems_->currentStatus = LoginItemStatus::enabled;
  readSnapshot_ = [] {
    auto snapshot = fixtureSnapshot();
    snapshot.chipCelsius = 61.0;
    return snapshot;
  };
  pollAgain();
  // Off again, then a switch flip that fails.
  loginItems_->currentStatus = LoginItemStatus::notRegistered;
  pollAgain();
  widget<Gtk::Switch>("agent-switch").set_active(true);
  settle(*window_);

  std::vector<std::string> heard;
  for (const auto& event : recording.finish()) {
    if (event.type == "object:property-change:accessible-name") {
      heard.push_back(event.source.role + ": " + event.source.name);
    }
  }
  const auto heardOnce = [&](const std::string& what) {
    return std::count(heard.begin(), heard.end(), what) >= 1;
  };
  EXPECT_TRUE(heardOnce("list item: " + said(keys::chip, presentation::formatTemperature(61.0))))
      << ::testing::PrintToString(heard);
  EXPECT_TRUE(heardOnce("status bar: " + localized(keys::agentOn)))
      << ::testing::PrintToString(heard);
  EXPECT_TRUE(heardOnce("status bar: " + localized(keys::agentOff)))
      << ::testing::PrintToString(heard);
  const std::string failure = presentation::formatWithString(localized(keys::agentFailed), masked);
  EXPECT_TRUE(heardOnce("alert: " + failure)) << ::testing::PrintToString(heard);
  // Readings that did not change are not said again on every poll.
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                          [](const std::string& what) { return what.starts_with("list item"); }),
            1)
      << ::testing::PrintToString(heard);

  const auto tree = AccessibleTree::read();
  const auto alert = one(tree, "alert", failure);
  EXPECT_TRUE(alert.has("showing"));
}

// What a screen reader is told, what is drawn and what the model holds agree after a
// flip that succeeds, one that fails, and a change made outside the program.
TEST_F(SensorsWindowAccessTest, TheSwitchTellsTheTruthAfterSuccessFailureAndOutsideChange) {
  open({.status = LoginItemStatus::notRegistered, .registerFailure = "Access denied"});
  auto& agentSwitch = widget<Gtk::Switch>("agent-switch");
  const auto expectAgreement = [&](bool on, const char* when) {
    SCOPED_TRACE(when);
    const bool modelOn = model_->agentStatus() == LoginItemStatus::enabled;
    EXPECT_EQ(modelOn, on);
    EXPECT_EQ(agentSwitch.get_active(), on);
    EXPECT_EQ(agentSwitch.get_state(), on);
    // The drawn position: GTK draws the switch as checked from this flag.
    EXPECT_EQ(
        (agentSwitch.get_state_flags() & Gtk::StateFlags::CHECKED) == Gtk::StateFlags::CHECKED, on);
    const auto tree = AccessibleTree::read();
    const auto told = one(tree, "check box", localized(keys::agentToggle));
    EXPECT_EQ(told.has("checked"), on);
  };

  expectAgreement(false, "at start");
  agentSwitch.set_active(true);
  settle(*window_);
  expectAgreement(false, "after a failed flip");

  loginItems_->registerFailure.reset();
  agentSwitch.set_active(true);
  settle(*window_);
  expectAgreement(true, "after a flip that succeeded");

  loginItems_->currentStatus = LoginItemStatus::notRegistered;
  pollAgain();
  expectAgreement(false, "after the agent was turned off elsewhere");

  // The keyboard's way: focus the switch and press space.
  agentSwitch.grab_focus();
  loginItems_->registerFailure = "Access denied";
  typeOnWindow({"space"});
  expectAgreement(false, "after a failed flip from the keyboard");
}

TEST_F(SensorsWindowAccessTest, HowToRemoveSaysWhetherTheStepsAreShownAndReadsThem) {
  open({.status = LoginItemStatus::enabled});
  const std::string steps = localized(keys::removeStepsAgent);
  AccessibleTree::read();
  AccessibleEventRecording recording;
  ASSERT_TRUE(recording.listening()) << recording.log();
  click("remove");

  auto tree = AccessibleTree::read();
  auto remove = one(tree, "push button", localized(keys::removeTitle));
  EXPECT_TRUE(remove.has("expanded"));
  EXPECT_EQ(remove.description, steps);
  EXPECT_TRUE(one(tree, "label", steps).has("showing"));
  const auto events = recording.finish();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const AccessibleEvent& event) {
    return event.type == "object:property-change:accessible-description" &&
           event.source.description == steps;
  })) << "the shown steps are announced";

  click("remove");
  tree = AccessibleTree::read();
  remove = one(tree, "push button", localized(keys::removeTitle));
  EXPECT_TRUE(remove.has("expandable"));
  EXPECT_FALSE(remove.has("expanded"));
  EXPECT_EQ(remove.description, "");
  EXPECT_TRUE(AccessibleTree::find(tree, "label", steps).empty());
}

}  // namespace
}  // namespace vantorel::gui_testing
