// The window view in a real X server: layout, what each model state shows, the switch,
// the buttons, and the palette in the pixels.
#include "app/sensors_window.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <gtkmm/settings.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/gtk/glib_main_executor.hpp"
#include "app/palette.hpp"
#include "gui_session.hpp"
#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "widget_probe.hpp"
#include "window_fixture.hpp"
#include "window_pixels.hpp"
#include "x_session.hpp"

namespace vantorel::gui_testing {
namespace {

using app::LoginItemStatus;
namespace keys = presentation::text_keys;

// Every shown text of the window by its words, with the height one line of it takes in
// the label's own font.
std::map<std::string, int> lineHeights(Gtk::Window& window) {
  std::vector<Gtk::Label*> labels;
  collectLabels(window, labels);
  std::map<std::string, int> heights;
  for (Gtk::Label* label : labels) {
    int width = 0;
    int height = 0;
    label->create_pango_layout("Xg")->get_pixel_size(width, height);
    heights[label->get_text()] = height;
  }
  return heights;
}

// The texts whose label got less room than its laid-out lines take.
std::vector<std::string> clippedTexts(Gtk::Window& window) {
  std::vector<Gtk::Label*> labels;
  collectLabels(window, labels);
  std::vector<std::string> clipped;
  for (Gtk::Label* label : labels) {
    int width = 0;
    int height = 0;
    label->get_layout()->get_pixel_size(width, height);
    if (width > label->get_width() || height > label->get_height()) {
      clipped.push_back(label->get_text() + " (" + std::to_string(width) + "x" +
                        std::to_string(height) + " in " + std::to_string(label->get_width()) + "x" +
                        std::to_string(label->get_height()) + ")");
    }
  }
  return clipped;
}

TEST_F(SensorsWindowTest, IsExactly380WideWithSixRowsAndFiveOnePixelDividers) {
  open({.status = LoginItemStatus::enabled});

  EXPECT_EQ(window_->get_width(), 380);
  EXPECT_FALSE(window_->get_resizable());
  ASSERT_EQ(findAll(*window_, "reading-row").size(), 6U);
  const auto dividers = findAll(*window_, "reading-divider");
  ASSERT_EQ(dividers.size(), 5U);
  const auto card = boundsInWindow(widget("readings-card"), *window_);
  for (Gtk::Widget* divider : dividers) {
    const auto box = boundsInWindow(*divider, *window_);
    EXPECT_EQ(box.height, 1);
    // Across the row: the card's width less its 16 px of padding on each side.
    EXPECT_EQ(box.width, card.width - 32);
  }
  // The fans row, the last, is the one without a divider below it.
  auto rows = findAll(*window_, "reading-row");
  EXPECT_TRUE(findAll(*rows.back(), "reading-divider").empty());

  const auto content = boundsInWindow(*view_, *window_);
  EXPECT_EQ(content.width, 380);
  EXPECT_EQ(card.x, 24);
  EXPECT_EQ(card.width, 332);
  const auto tile = boundsInWindow(widget("thermometer-tile"), *window_);
  EXPECT_EQ(tile.width, 40);
  EXPECT_EQ(tile.height, 40);
  EXPECT_EQ(tile.x, 24);
}

// A label's layout is laid out afresh at every width it is measured at (Pango keeps no
// shaping across widths), and each such change counts up the layout's serial. Laid out
// in the window, every text should be measured at the width it gets and, as GTK's boxes
// ask first, unwrapped: a container that has GTK search for its width at the window's
// height measures the texts at width after width instead, a dozen and more.
TEST_F(SensorsWindowTest, LayingTheWindowOutMeasuresEachTextAtFewWidths) {
  const auto expectFewWidths = [this] {
    std::vector<Gtk::Label*> labels;
    collectLabels(*window_, labels);
    ASSERT_FALSE(labels.empty());
    for (Gtk::Label* label : labels) {
      EXPECT_LE(pango_layout_get_serial(label->get_layout()->gobj()), 8U) << label->get_text();
    }
  };
  open({.status = LoginItemStatus::enabled, .withReading = false});
  expectFewWidths();
  // The readings' new texts lay the window out again.
  deliverReading();
  expectFewWidths();
}

// Status line, notice and switch for each login-item status, inside and outside the
// folders programs are installed into.
TEST_F(SensorsWindowTest, StatusNoticeAndSwitchFollowTheAgentStatus) {
  struct Case {
    const char* name;
    LoginItemStatus status;
    bool installed;
    std::string_view statusKey;
    bool approvalShown;
    bool notInstalledShown;
    bool switchOn;
  };
  const Case cases[] = {
      {"enabled, installed", LoginItemStatus::enabled, true, keys::agentOn, false, false, true},
      {"enabled, elsewhere", LoginItemStatus::enabled, false, keys::agentOn, false, true, true},
      // The approval notice replaces the not-installed warning.
      {"approval, elsewhere", LoginItemStatus::requiresApproval, false, keys::agentNeedsApproval,
       true, false, true},
      {"approval, installed", LoginItemStatus::requiresApproval, true, keys::agentNeedsApproval,
       true, false, true},
      {"not registered, elsewhere", LoginItemStatus::notRegistered, false, keys::agentOff, false,
       true, false},
      {"not found, elsewhere", LoginItemStatus::notFound, false, keys::agentOff, false, true,
       false},
      // A value the service does not define shows as off.
      {"unknown value", static_cast<LoginItemStatus>(7), true, keys::agentOff, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open({.status = c.status, .installed = c.installed});
    EXPECT_EQ(labelText("agent-status"), presentation::localized(c.statusKey));
    EXPECT_EQ(isShown(widget("approval-notice")), c.approvalShown);
    EXPECT_EQ(isShown(widget("not-installed")), c.notInstalledShown);
    EXPECT_EQ(widget<Gtk::Switch>("agent-switch").get_active(), c.switchOn);
    EXPECT_EQ(widget<Gtk::Switch>("agent-switch").get_state(), c.switchOn);
    EXPECT_FALSE(isShown(widget("agent-failure")));
    EXPECT_FALSE(isShown(widget("removal-steps")));
    if (c.approvalShown) {
      EXPECT_EQ(labelText("approval-text"), presentation::localized(keys::agentApproval));
      EXPECT_EQ(widget<Gtk::Button>("open-login-items").get_label().raw(),
                presentation::localized(keys::agentOpenLoginItems));
    }
    window_.reset();
  }
}

TEST_F(SensorsWindowTest, ShowsDashesUntilTheFirstReadingThenTheFormattedValues) {
  open({.status = LoginItemStatus::enabled, .withReading = false});
  const std::string dash(presentation::missingValueText);
  EXPECT_EQ(readingValues(), std::vector<std::string>(6, dash));

  deliverReading();
  const auto snapshot = fixtureSnapshot();
  EXPECT_EQ(readingValues(), (std::vector<std::string>{
                                 dash,
                                 dash,
                                 presentation::formatTemperature(snapshot.chipCelsius),
                                 presentation::formatTemperature(snapshot.batteryCelsius),
                                 presentation::formatTemperature(snapshot.ssdCelsius),
                                 presentation::fansText(snapshot),
                             }));
  EXPECT_NE(readingValues()[5], dash);
}

// The service answers in its own time: meanwhile the switch stays where the user put it
// (no jump back and forth), and then shows what the answer left.
TEST_F(SensorsWindowTest, TheSwitchKeepsItsPositionUntilTheServiceHasAnswered) {
  const struct {
    const char* name;
    std::optional<std::string> failure;
    bool onAfter;
  } cases[] = {
      {"the flip succeeds", std::nullopt, true},
      {"the flip fails", "Access denied", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open({.status = LoginItemStatus::notRegistered, .installed = false});
    auto& agentSwitch = widget<Gtk::Switch>("agent-switch");
    loginItems_->registerFailure = c.failure;
    loginItems_->holdAnswers = true;

    agentSwitch.set_active(true);
    settle(*window_);
    EXPECT_TRUE(agentSwitch.get_active());
    EXPECT_TRUE(agentSwitch.get_state());
    EXPECT_EQ(labelText("agent-status"), presentation::localized(keys::agentOff));

    loginItems_->release();
    settle(*window_);
    EXPECT_EQ(agentSwitch.get_active(), c.onAfter);
    EXPECT_EQ(agentSwitch.get_state(), c.onAfter);
    EXPECT_EQ(isShown(widget("agent-failure")), c.failure.has_value());
  }
}

TEST_F(SensorsWindowTest, FailedSwitchShowsTheErrorAndFallsBackUntilTheNextTry) {
  const std::string masked = "Unit com.dostrevel.vantorel.sensors.agent.socket is masked.";
  open({.status = LoginItemStatus::notRegistered, .installed = false, .registerFailure = masked});
  EXPECT_TRUE(loginItems_->calls.empty())
      << "no registration at launch outside the install folders";
  auto& agentSwitch = widget<Gtk::Switch>("agent-switch");

  agentSwitch.set_active(true);
  settle(*window_);
  EXPECT_EQ(loginItems_->calls, std::vector<std::string>{"register"});
  ASSERT_TRUE(isShown(widget("agent-failure")));
  EXPECT_EQ(labelText("agent-failure"),
            presentation::formatWithString(presentation::localized(keys::agentFailed), masked));
  // The status did not change, so the switch shows off again.
  EXPECT_FALSE(agentSwitch.get_active());
  EXPECT_FALSE(agentSwitch.get_state());

  // The same failure again: nothing in the model changes, the switch must still fall back.
  agentSwitch.set_active(true);
  settle(*window_);
  EXPECT_EQ(loginItems_->calls, (std::vector<std::string>{"register", "register"}));
  EXPECT_FALSE(agentSwitch.get_active());
  EXPECT_TRUE(isShown(widget("agent-failure")));

  loginItems_->registerFailure.reset();
  agentSwitch.set_active(true);
  settle(*window_);
  EXPECT_FALSE(isShown(widget("agent-failure")));
  EXPECT_TRUE(agentSwitch.get_active());
  EXPECT_EQ(labelText("agent-status"), presentation::localized(keys::agentOn));

  agentSwitch.set_active(false);
  settle(*window_);
  EXPECT_EQ(loginItems_->calls.back(), "unregister");
  EXPECT_FALSE(agentSwitch.get_active());
  EXPECT_EQ(labelText("agent-status"), presentation::localized(keys::agentOff));
}

TEST_F(SensorsWindowTest, ButtonsToggleTheInstructionsQuitAndOpenTheSettings) {
  open({.status = LoginItemStatus::requiresApproval});
  auto& remove = widget<Gtk::Button>("remove");
  EXPECT_EQ(remove.get_label().raw(), presentation::localized(keys::removeTitle));
  EXPECT_EQ(widget<Gtk::Button>("close").get_label().raw(), presentation::localized(keys::close));

  click("remove");
  ASSERT_TRUE(isShown(widget("removal-steps")));
  EXPECT_TRUE(view_->showsRemoval());
  EXPECT_EQ(labelText("removal-steps"), presentation::localized(keys::removeStepsAgent));
  // Below the button row.
  EXPECT_GT(boundsInWindow(widget("removal-steps"), *window_).y,
            boundsInWindow(widget("button-row"), *window_).y);
  click("remove");
  EXPECT_FALSE(isShown(widget("removal-steps")));

  click("open-login-items");
  EXPECT_EQ(settingsCalls_, 1);
  EXPECT_EQ(quitCalls_, 0);
  click("close");
  EXPECT_EQ(quitCalls_, 1);
}

TEST_F(SensorsWindowTest, LongTextsWrapDownwardsAndKeepTheWidth) {
  open({.status = LoginItemStatus::notRegistered, .installed = false});
  const int shortHeight = window_->get_height();
  std::string longError;
  for (int i = 0; i < 12; ++i) {
    longError += "Failed to connect to the user's service manager: no such file or directory. ";
  }
  loginItems_->registerFailure = longError;
  widget<Gtk::Switch>("agent-switch").set_active(true);
  click("remove");

  ASSERT_TRUE(isShown(widget("agent-failure")));
  EXPECT_EQ(window_->get_width(), 380);
  const auto failure = boundsInWindow(widget("agent-failure"), *window_);
  EXPECT_EQ(failure.width, 332);
  EXPECT_GT(failure.height, 60) << "the failure text should take several lines";
  EXPECT_GT(window_->get_height(), shortHeight + failure.height);
}

// Every text follows the desktop's text scaling, not only the toolkit's own; the window
// keeps its width while the texts fit and grows downwards, and no text is cut.
TEST_F(SensorsWindowTest, EveryTextGrowsWithTheDesktopsTextScalingAndNoneIsCut) {
  const auto openEverything = [this] {
    open({.status = LoginItemStatus::notRegistered,
          .installed = false,
          .registerFailure = "Failed to connect to bus: No such file or directory"});
    widget<Gtk::Switch>("agent-switch").set_active(true);
    click("remove");
  };
  openEverything();
  const auto normal = lineHeights(*window_);
  const int normalHeight = window_->get_height();
  EXPECT_TRUE(clippedTexts(*window_).empty()) << ::testing::PrintToString(clippedTexts(*window_));
  window_.reset();

  for (const int percent : {125, 200}) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    const TextScaling scaling(percent);
    openEverything();
    const auto scaled = lineHeights(*window_);
    ASSERT_EQ(scaled.size(), normal.size());
    for (const auto& [text, height] : scaled) {
      SCOPED_TRACE(text);
      ASSERT_TRUE(normal.contains(text));
      EXPECT_GE(height, normal.at(text) * (percent - 10) / 100) << "the text did not grow";
    }
    EXPECT_TRUE(clippedTexts(*window_).empty()) << ::testing::PrintToString(clippedTexts(*window_));
    EXPECT_GT(window_->get_height(), normalHeight);
    if (percent == 125) {
      EXPECT_EQ(window_->get_width(), 380);
    } else {
      EXPECT_GE(window_->get_width(), 380);
    }
    window_.reset();
  }
}

// An error can carry a path or a name with no space in it, far wider than the window.
TEST_F(SensorsWindowTest, AWordWiderThanTheWindowBreaksInsteadOfWideningIt) {
  open({.status = LoginItemStatus::notRegistered, .installed = false});
  std::string path = "Cannot write ";
  for (int i = 0; i < 16; ++i) {
    path += "/a-rather-long-folder-name";
  }
  loginItems_->registerFailure = path;
  widget<Gtk::Switch>("agent-switch").set_active(true);
  settle(*window_);

  ASSERT_TRUE(isShown(widget("agent-failure")));
  EXPECT_EQ(window_->get_width(), 380);
  const auto failure = boundsInWindow(widget("agent-failure"), *window_);
  EXPECT_EQ(failure.width, 332);
  EXPECT_GT(failure.height, 60) << "the path should break over several lines";
}

// Each language the program ships: its texts in the window, which keeps its width with
// nothing cut, everything shown that can be at once. A screenshot of each.
TEST_F(SensorsWindowTest, EveryLanguageFitsTheWindow) {
  presentation::StringTables tables(std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "locale");
  const struct {
    const char* language;
    const char* locale;
  } languages[] = {
      {"en", "en_US.UTF-8"}, {"de", "de_DE.UTF-8"},    {"fr", "fr_FR.UTF-8"}, {"es", "es_ES.UTF-8"},
      {"it", "it_IT.UTF-8"}, {"pt_BR", "pt_BR.UTF-8"}, {"pl", "pl_PL.UTF-8"}, {"nl", "nl_NL.UTF-8"},
      {"ja", "ja_JP.UTF-8"}, {"zh_CN", "zh_CN.UTF-8"},
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(language.language);
    setenv("LANGUAGE", language.language, 1);
    setenv("LC_ALL", language.locale, 1);
    ASSERT_EQ(tables.chosenLanguage({language.language}), language.language)
        << "no catalog for the language";
    open({.status = LoginItemStatus::requiresApproval});
    loginItems_->unregisterFailure = "Failed to connect to bus: No such file or directory";
    widget<Gtk::Switch>("agent-switch").set_active(false);
    click("remove");
    ASSERT_TRUE(isShown(widget("agent-failure")))
        << ::testing::PrintToString(loginItems_->calls) << " "
        << widget<Gtk::Switch>("agent-switch").get_active() << " "
        << model_->agentError().value_or("no error");

    const std::vector<std::string> preferred{language.language};
    EXPECT_EQ(labelText("agent-status"), tables.localized(keys::agentNeedsApproval, preferred));
    EXPECT_EQ(widget<Gtk::Button>("remove").get_label().raw(),
              tables.localized(keys::removeTitle, preferred));
    if (std::string_view(language.language) != "en") {
      EXPECT_NE(labelText("removal-steps"), tables.localized(keys::removeStepsAgent, {"en"}))
          << "not translated";
    }
    EXPECT_EQ(window_->get_width(), 380);
    EXPECT_TRUE(clippedTexts(*window_).empty()) << ::testing::PrintToString(clippedTexts(*window_));
    const auto saved =
        savePng(captureWindow(*window_), artifactsFolder() / "window" / "languages" /
                                             (std::string(language.language) + ".png"));
    EXPECT_FALSE(saved) << *saved;
    window_.reset();
  }
}

TEST_F(SensorsWindowTest, GermanUserGetsGermanTextsAndNumbers) {
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  presentation::StringTables german(std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "locale");
  open({.status = LoginItemStatus::enabled});

  const std::vector<std::string> languages{"de_DE"};
  EXPECT_EQ(labelText("agent-status"), german.localized(keys::agentOn, languages));
  EXPECT_EQ(labelText("readings-title"), german.localized(keys::readings, languages));
  EXPECT_NE(labelText("readings-title"), german.localized(keys::readings, {"en"}))
      << "the German catalog should translate the card title";
  EXPECT_EQ(widget<Gtk::Button>("close").get_label().raw(),
            german.localized(keys::close, languages));
  const auto values = readingValues();
  EXPECT_EQ(values[2], presentation::formatTemperature(47.5, "de_DE"));
  const std::int64_t fans[] = {1200, 2450};
  EXPECT_EQ(values[5],
            presentation::formatFanSpeeds(fans, "de_DE", german.localized(keys::rpm, languages)));
}

// The style sheet follows the desktop: forcing the dark scheme recolours the window
// without rebuilding it, and back.
TEST_F(SensorsWindowTest, FollowsTheStyleManagersDarkState) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  if (adw_style_manager_get_high_contrast(manager) != FALSE) {
    GTEST_SKIP() << "checked in the plain appearance";
  }
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
  open({.status = LoginItemStatus::enabled});
  EXPECT_EQ(captureWindow(*window_).at(4, 4), expectedColors(false, false).windowBackground);

  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
  settle(*window_);
  EXPECT_EQ(view_->appearance().appearance, app::Appearance::dark);
  const auto dark = captureWindow(*window_);
  const auto failures = checkWindowPixels(dark, expectedColors(true, false));
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);

  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
  settle(*window_);
}

// Screenshots of each state in the appearance this run was started with (ctest runs this
// suite once per appearance), saved as artifacts, with the pixels that matter checked.
class WindowScreenshots : public SensorsWindowTest {
 protected:
  static std::string appearanceName() {
    AdwStyleManager* manager = adw_style_manager_get_default();
    return std::string(adw_style_manager_get_dark(manager) != FALSE ? "dark" : "light") +
           (adw_style_manager_get_high_contrast(manager) != FALSE ? "-high-contrast" : "");
  }
};

// Non-text contrast as drawn: the switch's off track against the window, and the focus
// ring against the card it is drawn on, 3:1 at least in this run's appearance.
TEST_F(WindowScreenshots, TheSwitchTrackAndTheFocusRingStandOut) {
  open({.status = LoginItemStatus::notRegistered, .installed = false});
  auto& row = *findAll(*window_, "reading-row").front();
  window_->set_focus_visible(true);
  row.grab_focus();
  settle(*window_);
  const auto image = captureWindow(*window_);
  const auto saved = savePng(image, artifactsFolder() / "window" / appearanceName() / "focus.png");
  EXPECT_FALSE(saved) << *saved;

  const std::uint32_t window = image.at(4, 4);
  const auto track = boundsInWindow(widget("agent-switch"), *window_);
  // Off, the knob is at the left: the right quarter is the track.
  const std::uint32_t trackColor =
      image.at(track.x + track.width * 7 / 8, track.y + track.height / 2);
  EXPECT_GE(app::contrastRatio(trackColor, window), 3.0)
      << colorText(trackColor) << " on " << colorText(window);

  const auto ring = boundsInWindow(row, *window_);
  const std::uint32_t card = image.at(ring.x + ring.width / 2, ring.y + ring.height / 2);
  const std::uint32_t ringColor = image.at(ring.x + 1, ring.y + ring.height / 2);
  EXPECT_GE(app::contrastRatio(ringColor, card), 3.0)
      << colorText(ringColor) << " on " << colorText(card);
}

TEST_F(WindowScreenshots, EachStateInThisAppearance) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  const bool dark = adw_style_manager_get_dark(manager) != FALSE;
  const bool highContrast = adw_style_manager_get_high_contrast(manager) != FALSE;
  const std::string appearance =
      std::string(dark ? "dark" : "light") + (highContrast ? "-high-contrast" : "");
  // The style manager must report what the run asked for, or three runs would test one
  // appearance three times.
  const char* requested = std::getenv("VANTOREL_GUI_APPEARANCE");
  EXPECT_EQ(appearance, requested != nullptr ? requested : "light");

  struct Case {
    const char* name;
    Launch launch;
    bool pressRemove;
    const char* shownPart;
  };
  const Case cases[] = {
      {"before-first-reading",
       {.status = LoginItemStatus::enabled, .withReading = false},
       false,
       nullptr},
      {"readings", {.status = LoginItemStatus::enabled}, false, nullptr},
      {"needs-approval", {.status = LoginItemStatus::requiresApproval}, false, "approval-notice"},
      {"not-installed",
       {.status = LoginItemStatus::notRegistered, .installed = false},
       false,
       "not-installed"},
      {"failure",
       {.status = LoginItemStatus::notRegistered,
        .registerFailure = "Failed to connect to bus: No such file or directory"},
       false,
       "agent-failure"},
      {"removal-instructions", {.status = LoginItemStatus::enabled}, true, "removal-steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.launch);
    if (c.pressRemove) {
      click("remove");
    }
    if (c.shownPart != nullptr) {
      EXPECT_TRUE(isShown(widget(c.shownPart)));
    }
    const auto image = captureWindow(*window_);
    const auto saved =
        savePng(image, artifactsFolder() / "window" / appearance / (std::string(c.name) + ".png"));
    EXPECT_FALSE(saved) << *saved;
    const auto failures = checkWindowPixels(image, expectedColors(dark, highContrast));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    window_.reset();
  }

  // Everything shown at twice the desktop's text size.
  {
    const TextScaling scaling(200);
    open({.status = LoginItemStatus::notRegistered,
          .installed = false,
          .registerFailure = "Failed to connect to bus: No such file or directory"});
    widget<Gtk::Switch>("agent-switch").set_active(true);
    click("remove");
    const auto image = captureWindow(*window_);
    const auto saved = savePng(image, artifactsFolder() / "window" / appearance / "text-200.png");
    EXPECT_FALSE(saved) << *saved;
    EXPECT_TRUE(clippedTexts(*window_).empty());
    window_.reset();
  }
}

}  // namespace
}  // namespace vantorel::gui_testing
