// The real program in application mode, in a private X server and session bus, over a
// fixture sysfs tree: the window it opens, a second launch, closing, the locale and the
// appearance, and the launch without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "accessible_tree.hpp"
#include "child_process.hpp"
#include "history_fixture.hpp"
#include "image.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "window_pixels.hpp"
#include "x_keyboard.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

namespace vantorel::gui_testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto startTimeout = 20s;

fs::path programPath() {
  return fs::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensors";
}

std::string windowTitle(const std::vector<std::string>& languages) {
  presentation::StringTables tables(fs::path(VANTOREL_BUILD_SHARE_DIR) / "locale");
  return tables.localized(presentation::text_keys::window, languages);
}

// Runs a short command to its end; its standard output, or absent when it failed.
std::optional<std::string> runToEnd(const std::vector<std::string>& argv, const fs::path& logPrefix,
                                    const EnvironmentChanges& changes = {}) {
  ChildProcess command(argv, changes, logPrefix);
  const auto status = command.waitForExit(std::chrono::seconds(120));
  if (status != 0) {
    ADD_FAILURE() << argv[0] << " failed: " << command.standardError();
    return std::nullopt;
  }
  return command.standardOutput();
}

class SensorsAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new XSession(artifactsFolder() / "servers"); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    if (session_->unavailable()) {
      GTEST_SKIP() << *session_->unavailable();
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    name_ = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name_) {
      if (c == '/') {
        c = '-';
      }
    }
    home_ = fs::temp_directory_path() /
            ("vantorel-gui-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(home_);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    display_ = std::make_unique<XDisplay>();
    ASSERT_TRUE(display_->isOpen());
  }

  void TearDown() override {
    programs_.clear();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // The environment of a user with an empty home, English texts, a machine shaped like
  // the fixture tree, and no user manager on the bus.
  EnvironmentChanges environment() const {
    return {
        {"HOME", home_.string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
        {"VANTOREL_SENSORS_SYSFS_ROOT",
         (fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop").string()},
        {"LANGUAGE", "en"},
        {"LC_ALL", "C.UTF-8"},
        {"LANG", std::nullopt},
        {"ADW_DEBUG_COLOR_SCHEME", std::nullopt},
        {"ADW_DEBUG_HIGH_CONTRAST", std::nullopt},
    };
  }

  ChildProcess& launch(const EnvironmentChanges& changes = {}, const fs::path& program = {},
                       const std::vector<std::string>& arguments = {}) {
    auto env = environment();
    for (const auto& [name, value] : changes) {
      env[name] = value;
    }
    const std::string path = program.empty() ? programPath().string() : program.string();
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    programs_.push_back(std::make_unique<ChildProcess>(
        argv, env, artifactsFolder() / "logs" / (name_ + "-" + std::to_string(programs_.size()))));
    return *programs_.back();
  }

  // The program's one window, once shown.
  std::optional<XWindowId> waitForWindow(ChildProcess& program) {
    std::optional<XWindowId> window;
    waitUntil(
        [&] {
          const auto windows = display_->shownWindows(program.pid());
          if (windows.size() == 1 && display_->size(windows.front()).second > 100) {
            window = windows.front();
            return true;
          }
          return program.waitForExit(0ms).has_value();
        },
        startTimeout);
    if (!window) {
      ADD_FAILURE() << "no window; the program said: " << program.standardError();
    }
    return window;
  }

  // The titles of the program's shown windows, once there are `count` of them.
  std::vector<std::string> waitForTitles(ChildProcess& program, std::size_t count) {
    std::vector<std::string> titles;
    waitUntil(
        [&] {
          titles.clear();
          for (const auto window : display_->shownWindows(program.pid())) {
            titles.push_back(display_->title(window));
          }
          std::sort(titles.begin(), titles.end());
          return titles.size() == count || program.waitForExit(0ms).has_value();
        },
        startTimeout);
    return titles;
  }

  // A screenshot once the first reading has been drawn, saved under the test's name. A
  // window not painted yet captures black, and on a loaded machine it may still be so
  // after the half second a reading takes: the picture is the first of two alike, a
  // moment apart, that is not all black.
  Image screenshot(XWindowId window, const std::string& suffix = "") {
    std::this_thread::sleep_for(500ms);
    auto image = display_->capture(window);
    waitUntil(
        [&] {
          std::this_thread::sleep_for(200ms);
          auto next = display_->capture(window);
          const bool painted = std::any_of(next.pixels.begin(), next.pixels.end(),
                                           [](std::uint32_t pixel) { return pixel != 0; });
          const bool settled = painted && next.pixels == image.pixels;
          image = std::move(next);
          return settled;
        },
        60s);
    savePng(image, artifactsFolder() / "app" / (name_ + suffix + ".png"));
    return image;
  }

  static XSession* session_;
  static int counter_;
  std::string name_;
  fs::path home_;
  std::unique_ptr<XDisplay> display_;
  std::vector<std::unique_ptr<ChildProcess>> programs_;
};

XSession* SensorsAppTest::session_ = nullptr;
int SensorsAppTest::counter_ = 0;

TEST_F(SensorsAppTest, OpensOneFixedWindowTitledFromTheStringTables) {
  auto& program = launch();
  const auto window = waitForWindow(program);
  ASSERT_TRUE(window);

  EXPECT_EQ(display_->title(*window), windowTitle({"en"}));
  const auto [width, height] = display_->size(*window);
  EXPECT_EQ(width, 380);
  // No resize control: the window asks for one size only. GTK may set the hints a
  // moment after the window first shows, so give it that moment.
  SizeHints hints;
  waitUntil(
      [&] {
        hints = display_->sizeHints(*window);
        return hints.minimum && hints.maximum && *hints.minimum == *hints.maximum;
      },
      5s);
  ASSERT_TRUE(hints.minimum && hints.maximum);
  EXPECT_EQ(*hints.minimum, *hints.maximum);
  EXPECT_EQ(hints.minimum->first, 380);
  EXPECT_EQ(hints.minimum->second, height);
  EXPECT_FALSE(program.waitForExit(0ms));
}

TEST_F(SensorsAppTest, SecondLaunchBringsTheSameWindowForward) {
  auto& first = launch();
  const auto window = waitForWindow(first);
  ASSERT_TRUE(window);
  // GTK goes on configuring a window a moment after it first shows (its size hints come
  // then); a cover made before that can end up under it without any second launch.
  waitUntil(
      [&] {
        const SizeHints hints = display_->sizeHints(*window);
        return hints.minimum && hints.maximum && *hints.minimum == *hints.maximum;
      },
      5s);
  std::this_thread::sleep_for(300ms);
  const XWindowId cover = display_->createCover(800, 800);
  ASSERT_EQ(display_->stack().back(), cover) << "the window " << *window << " is above the cover";

  auto& second = launch();
  EXPECT_EQ(second.waitForExit(startTimeout), 0) << second.standardError();
  EXPECT_TRUE(waitUntil([&] { return display_->stack().back() == *window; }, 5s))
      << "the running window should be raised above the cover";
  EXPECT_EQ(display_->shownWindows(first.pid()), std::vector<XWindowId>{*window});
  EXPECT_TRUE(display_->shownWindows(second.pid()).empty());
  EXPECT_FALSE(first.waitForExit(0ms));
}

TEST_F(SensorsAppTest, ClosingTheWindowEndsTheProgramWithStatusZero) {
  auto& program = launch();
  const auto window = waitForWindow(program);
  ASSERT_TRUE(window);
  display_->requestClose(*window);
  EXPECT_EQ(program.waitForExit(startTimeout), 0) << program.standardError();
}

// GNOME's keys, typed on the X server's keyboard: Ctrl+Q quits, Ctrl+W closes the window
// (and so ends the run).
TEST_F(SensorsAppTest, ControlQQuitsAndControlWClosesTheWindow) {
  for (const char* key : {"q", "w"}) {
    SCOPED_TRACE(std::string("Ctrl+") + key);
    auto& program = launch();
    const auto window = waitForWindow(program);
    ASSERT_TRUE(window);
    // Let the window settle before typing: keys typed into a window still being mapped
    // can be lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(typeChord(*window, {"Control_L", key}));
    EXPECT_EQ(program.waitForExit(startTimeout), 0) << program.standardError();
  }
}

// The program as a screen reader finds it on a desktop with an accessibility bus: its
// window and everything in it on screen, each reading a list item with label and value.
class SensorsAppAccessibilityTest : public SensorsAppTest {
 protected:
  static void SetUpTestSuite() {
    session_ = new XSession(artifactsFolder() / "servers", /*accessibility=*/true);
  }
};

TEST_F(SensorsAppAccessibilityTest, ScreenReadersFindTheWindowAndEveryReading) {
  auto& program = launch();
  const auto window = waitForWindow(program);
  ASSERT_TRUE(window);
  std::vector<AccessibleObject> items;
  std::vector<AccessibleObject> tree;
  // The first reading arrives a moment after the window; the program makes itself known
  // to the accessibility bus about then too.
  waitUntil(
      [&] {
        auto known = AccessibleTree::readOnceKnown(program.pid());
        if (!known) {
          return false;
        }
        tree = std::move(*known);
        items = AccessibleTree::find(tree, "list item");
        return items.size() == 6 && items[2].name.find("\u2013") == std::string::npos;
      },
      startTimeout);
  const auto frames = AccessibleTree::find(tree, "frame", windowTitle({"en"}));
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(frames.front().has("showing"));
  const char* labels[] = {"CPU, ", "GPU, ", "Chip, ", "Battery, ", "SSD, ", "Fans, "};
  ASSERT_EQ(items.size(), 6U);
  for (std::size_t index = 0; index < items.size(); ++index) {
    SCOPED_TRACE(items[index].name);
    EXPECT_TRUE(items[index].name.starts_with(labels[index]));
    EXPECT_TRUE(items[index].has("focusable"));
    EXPECT_TRUE(items[index].has("showing"));
  }
  const auto status = AccessibleTree::find(tree, "status bar");
  ASSERT_EQ(status.size(), 1U);
  EXPECT_TRUE(status.front().has("showing"));
}

std::string historyTitle(const std::vector<std::string>& languages) {
  presentation::StringTables tables(fs::path(VANTOREL_BUILD_SHARE_DIR) / "locale");
  return tables.localized(presentation::text_keys::historyWindow, languages);
}

// Started with --history the program opens only the history window, and records the
// readings it draws: nothing else runs that would.
TEST_F(SensorsAppTest, HistoryAloneOpensOnlyTheHistoryWindowAndRecords) {
  auto& program = launch({}, {}, {"--history"});
  EXPECT_EQ(waitForTitles(program, 1), std::vector<std::string>{historyTitle({"en"})})
      << program.standardError();
  const fs::path history = home_ / ".local" / "state" / "vantorel-sensors" / "history.sqlite3";
  EXPECT_TRUE(waitUntil([&] { return fs::exists(history); }, startTimeout))
      << program.standardError();
  const auto windows = display_->shownWindows(program.pid());
  ASSERT_EQ(windows.size(), 1U);
  screenshot(windows.front());
  display_->requestClose(windows.front());
  EXPECT_EQ(program.waitForExit(startTimeout), 0) << program.standardError();
}

// The indicator and the desktop entry start `vantorel-sensors --history` while the
// program may run already: the running one opens its history window, once.
TEST_F(SensorsAppTest, HistoryIntoTheRunningProgramOpensItThereOnce) {
  auto& first = launch();
  ASSERT_TRUE(waitForWindow(first));
  for (int start = 0; start < 2; ++start) {
    auto& second = launch({}, {}, {"--history"});
    EXPECT_EQ(second.waitForExit(startTimeout), 0) << second.standardError();
    EXPECT_TRUE(display_->shownWindows(second.pid()).empty());
    auto expected = std::vector<std::string>{historyTitle({"en"}), windowTitle({"en"})};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(waitForTitles(first, 2), expected);
  }
  // The main window closed, the history window keeps the program running.
  for (const auto window : display_->shownWindows(first.pid())) {
    if (display_->title(window) == windowTitle({"en"})) {
      display_->requestClose(window);
    }
  }
  EXPECT_EQ(waitForTitles(first, 1), std::vector<std::string>{historyTitle({"en"})});
  EXPECT_FALSE(first.waitForExit(500ms));
  // A plain start brings the main window back.
  auto& again = launch();
  EXPECT_EQ(again.waitForExit(startTimeout), 0) << again.standardError();
  auto both = std::vector<std::string>{historyTitle({"en"}), windowTitle({"en"})};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(waitForTitles(first, 2), both) << first.standardError();
}

// "Export…" in the real program, with GTK's own file chooser (no portal on this bus): the
// name typed, Return, and the CSV is there, whole, with nothing else left in the folder.
TEST_F(SensorsAppTest, ExportThroughTheFileChooserSavesTheCsv) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  vantorel::testing::recordStretches(
      home_ / ".local" / "state" / "vantorel-sensors" / "history.sqlite3", now, {{2h, 10min}});
  const fs::path folder = home_ / "exports";
  fs::create_directories(folder);
  const fs::path target = folder / "week-52.csv";

  auto& program = launch({}, {}, {"--history"});
  ASSERT_EQ(waitForTitles(program, 1), std::vector<std::string>{historyTitle({"en"})});
  const auto window = display_->shownWindows(program.pid()).front();
  std::this_thread::sleep_for(500ms);
  // The first range button has the focus; five more stops and "Export…" has it.
  for (int press = 0; press < 5; ++press) {
    ASSERT_TRUE(typeChord(window, {"Tab"}));
  }
  ASSERT_TRUE(typeChord(window, {"Return"}));
  std::optional<XWindowId> chooser;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto shown : display_->shownWindows(program.pid())) {
          if (shown != window) {
            chooser = shown;
          }
        }
        return chooser.has_value();
      },
      startTimeout))
      << program.standardError();
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(typeChord(*chooser, {"Control_L", "a"}));
  for (const char c : target.string()) {
    const std::string keysym = c == '/'   ? "slash"
                               : c == '-' ? "minus"
                               : c == '.' ? "period"
                               : c == '_' ? "underscore"
                                          : std::string(1, c);
    ASSERT_TRUE(typeChord(*chooser, keysym == "underscore"
                                        ? std::vector<std::string>{"Shift_L", "minus"}
                                        : std::vector<std::string>{keysym}))
        << keysym;
  }
  ASSERT_TRUE(typeChord(*chooser, {"Return"}));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(target); }, startTimeout))
      << program.standardError();
  std::this_thread::sleep_for(200ms);
  std::ifstream in(target);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "date,chipCelsius,ssdCelsius,batteryCelsius,fan1RPM,fan2RPM");
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
  }
  EXPECT_GE(lines, 1000U);  // 110 minutes of readings every 5 s in the last 24 hours
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"week-52.csv"});
}

TEST_F(SensorsAppTest, ControlHOpensTheHistoryWindow) {
  auto& program = launch();
  const auto window = waitForWindow(program);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(typeChord(*window, {"Control_L", "h"}));
  auto expected = std::vector<std::string>{historyTitle({"en"}), windowTitle({"en"})};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(waitForTitles(program, 2), expected) << program.standardError();
}

TEST_F(SensorsAppTest, GermanUserGetsTheGermanTitle) {
  auto& program = launch({{"LANGUAGE", "de"}, {"LC_ALL", "de_DE.UTF-8"}});
  const auto window = waitForWindow(program);
  ASSERT_TRUE(window);
  EXPECT_EQ(display_->title(*window), windowTitle({"de_DE"}));
  screenshot(*window);
}

TEST_F(SensorsAppTest, WithoutADisplayItSaysSoInOneLineAndFails) {
  for (const auto& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--history"}}) {
    SCOPED_TRACE(arguments.empty() ? "the window" : "the history window");
    auto& program =
        launch({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, {}, arguments);
    EXPECT_EQ(program.waitForExit(startTimeout), 1);
    const std::string error = program.standardError();
    EXPECT_NE(error.find("display"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
}

// A copy installed under the user's ~/.local finds its resources there, counts as
// installed, and so registers the agent with the user's service manager at launch.
TEST_F(SensorsAppTest, InstalledCopyRegistersTheAgentAtLaunch) {
  if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-dbusmock is not installed";
  }
  const fs::path prefix = home_ / ".local";
  ASSERT_TRUE(
      runToEnd({VANTOREL_CMAKE, "--install", VANTOREL_BUILD_DIR, "--prefix", prefix.string()},
               artifactsFolder() / "logs" / (name_ + "-install")));
  // The manager of this user: it reads ~/.local/share/systemd/user like systemd does.
  ChildProcess manager(
      {"/usr/bin/python3", "-m", "dbusmock", "--session", "-t", VANTOREL_FAKE_SYSTEMD_SCRIPT},
      {{"HOME", home_.string()}}, artifactsFolder() / "logs" / (name_ + "-systemd"));
  const std::vector<std::string> callMock{"gdbus",
                                          "call",
                                          "--session",
                                          "--dest",
                                          "org.freedesktop.systemd1",
                                          "--object-path",
                                          "/org/freedesktop/systemd1",
                                          "--method"};
  const auto managerLog = [&]() -> std::string {
    auto argv = callMock;
    argv.emplace_back("org.freedesktop.DBus.Mock.GetLog");
    ChildProcess call(argv, {}, artifactsFolder() / "logs" / (name_ + "-getlog"));
    return call.waitForExit(10s) == 0 ? call.standardOutput() : std::string();
  };
  ASSERT_TRUE(waitUntil([&] { return !managerLog().empty(); }, startTimeout))
      << manager.standardError();

  auto& program =
      launch({{"XDG_DATA_DIRS", (prefix / "share").string()}}, prefix / "bin" / "vantorel-sensors");
  const auto window = waitForWindow(program);
  ASSERT_TRUE(window);
  EXPECT_EQ(display_->title(*window), windowTitle({"en"}));
  ASSERT_TRUE(
      waitUntil([&] { return managerLog().find("StartUnit") != std::string::npos; }, startTimeout));
  const std::string log = managerLog();
  // Installed where the user's manager looks, the units are enabled without a link.
  EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "systemd" / "user" /
                                  "com.dostrevel.vantorel.sensors.agent.service"));
  EXPECT_EQ(log.find("LinkUnitFiles"), std::string::npos) << log;
  EXPECT_NE(log.find("EnableUnitFiles"), std::string::npos) << log;
  screenshot(*window);
}

// The window asks the user's service manager about the agent through GIO's connection to
// the session bus, after its first frame: libsystemd (and its compression and crypto
// libraries) is never loaded into the window's process for it.
TEST_F(SensorsAppTest, AsksTheUserManagerWithoutLoadingLibsystemd) {
  if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-dbusmock is not installed";
  }
  ChildProcess manager(
      {"/usr/bin/python3", "-m", "dbusmock", "--session", "-t", VANTOREL_FAKE_SYSTEMD_SCRIPT},
      {{"HOME", home_.string()}}, artifactsFolder() / "logs" / (name_ + "-systemd"));
  const auto managerLog = [&]() -> std::string {
    ChildProcess call(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.systemd1", "--object-path",
         "/org/freedesktop/systemd1", "--method", "org.freedesktop.DBus.Mock.GetLog"},
        {}, artifactsFolder() / "logs" / (name_ + "-getlog"));
    return call.waitForExit(10s) == 0 ? call.standardOutput() : std::string();
  };
  ASSERT_TRUE(waitUntil([&] { return !managerLog().empty(); }, startTimeout))
      << manager.standardError();

  auto& program = launch({{"LD_DEBUG", "files"}});
  ASSERT_TRUE(waitForWindow(program));
  ASSERT_TRUE(waitUntil([&] { return managerLog().find("GetUnitFileState") != std::string::npos; },
                        startTimeout))
      << managerLog();
  program.stop();

  // The dynamic loader's word on every library the process loaded; the programs it
  // starts (none are expected) would be told apart by their process ids.
  const std::string loaded = program.standardError();
  const std::string own = std::to_string(program.pid()) + ":";
  ASSERT_NE(loaded.find(own), std::string::npos) << "LD_DEBUG told nothing";
  std::istringstream lines(loaded);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(own) != std::string::npos && line.find("file=") != std::string::npos &&
        line.find("libsystemd") != std::string::npos) {
      ADD_FAILURE() << line;
    }
  }
}

// The palette in the real program's pixels, in each appearance libadwaita can be asked for.
TEST_F(SensorsAppTest, DrawsThePaletteOfEachAppearance) {
  struct Case {
    const char* name;
    bool dark;
    bool highContrast;
  };
  const Case cases[] = {
      {"light", false, false},
      {"dark", true, false},
      {"light-high-contrast", false, true},
      {"dark-high-contrast", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& program = launch({
        {"ADW_DEBUG_COLOR_SCHEME", c.dark ? "prefer-dark" : "prefer-light"},
        {"ADW_DEBUG_HIGH_CONTRAST", c.highContrast ? "1" : "0"},
    });
    const auto window = waitForWindow(program);
    ASSERT_TRUE(window);
    const auto image = screenshot(*window, std::string("-") + c.name);
    const auto failures = checkWindowPixels(image, expectedColors(c.dark, c.highContrast));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    display_->requestClose(*window);
    EXPECT_EQ(program.waitForExit(startTimeout), 0);
  }
}

}  // namespace
}  // namespace vantorel::gui_testing
