// The signed indicator hosted by a real panel: xfce4-panel with its status tray, in
// Xvfb, reading a real agent over a fixture machine. The panel's picture is saved beside
// the window screenshots.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "agent/service_endpoints.hpp"
#include "agent_process.hpp"
#include "child_process.hpp"
#include "digit_reader.hpp"
#include "image.hpp"
#include "temporary_folder.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

namespace vantorel::menubar {
namespace {

using namespace std::chrono_literals;
using gui_testing::ChildProcess;
using gui_testing::XDisplay;
using gui_testing::XSession;
using gui_testing::XWindowId;

const std::filesystem::path panelProgram = "/usr/bin/xfce4-panel";
// xfconfd is started by hand: the test's bus activates nothing.
const std::filesystem::path settingsDaemon = "/usr/lib/" VANTOREL_MULTIARCH "/xfce4/xfconf/xfconfd";

// One panel along the top with only the status tray, which hosts StatusNotifierItems.
constexpr const char* panelSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

bool isDark(std::uint32_t pixel) {
  constexpr std::uint32_t dark = 90;
  return ((pixel >> 16U) & 0xffU) < dark && ((pixel >> 8U) & 0xffU) < dark &&
         (pixel & 0xffU) < dark;
}

// The panel is empty but for the status tray: an item drawn there is the only dark shape
// on it (the panel here is light, so the number is drawn dark).
bool showsAnItem(const gui_testing::Image& image) {
  constexpr std::size_t enough = 20;
  return static_cast<std::size_t>(
             std::count_if(image.pixels.begin(), image.pixels.end(), isDark)) >= enough;
}

// The digits the panel shows, read back with the glyphs the indicator draws.
std::string shownNumber(const gui_testing::Image& image) {
  return testing::readDigits(image.width, image.height,
                             [&](int x, int y) { return isDark(image.at(x, y)); });
}

TEST(PanelScreenshot, ARealPanelHostsTheSignedIndicator) {
  if (::access(panelProgram.c_str(), X_OK) != 0 || ::access(settingsDaemon.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "needs xfce4-panel and xfconf";
  }
  const vantorel::testing::TemporaryFolder folder;
  const auto logs = folder.path() / "logs";
  std::filesystem::create_directories(logs);
  XSession session(logs);
  if (session.unavailable()) {
    GTEST_SKIP() << *session.unavailable();
  }

  const auto config = folder.path() / "config";
  const auto channels = config / "xfce4" / "xfconf" / "xfce-perchannel-xml";
  std::filesystem::create_directories(channels);
  std::ofstream(channels / "xfce4-panel.xml") << panelSettings;
  const auto runtime = folder.path() / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const gui_testing::EnvironmentChanges desktop{{"XDG_CONFIG_HOME", config.string()},
                                                {"XDG_RUNTIME_DIR", runtime.string()},
                                                {"HOME", folder.path().string()},
                                                {"LANG", "en_US.UTF-8"},
                                                {"SESSION_MANAGER", std::nullopt}};

  ChildProcess settings({settingsDaemon.string()}, desktop, logs / "xfconfd");
  ChildProcess panel({panelProgram.string(), "--disable-wm-check"}, desktop, logs / "panel");
  ASSERT_TRUE(panel.started());

  const auto sysfs = std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop";
  agent::testing::AgentProcess agent(
      {.program = agent::testing::agentProgram(),
       .arguments = {"--agent"},
       .environment = agent::testing::agentEnvironment(runtime, sysfs),
       .passedSockets = {},
       .passedNames = {}});
  ASSERT_TRUE(agent::testing::waitForSocket(runtime / std::string(agent::widgetsServiceName)))
      << agent.standardError();

  XDisplay display;
  ASSERT_TRUE(display.isOpen());
  XWindowId panelWindow = 0;
  gui_testing::Image picture;
  const auto drawn = [&] {
    const auto windows = display.shownWindows(panel.pid());
    if (windows.empty()) {
      return false;
    }
    panelWindow = windows.back();
    picture = display.capture(panelWindow);
    return !picture.pixels.empty() && picture.at(picture.width / 2, picture.height / 2) != 0;
  };
  // Before the indicator runs the tray is empty, so a dark shape later is the item's. Its
  // first frames still show a few dark pixels for a moment (longer on a loaded machine):
  // what counts is the empty panel once it has settled.
  ASSERT_TRUE(gui_testing::waitUntil(drawn, 20s)) << panel.standardError();
  ASSERT_TRUE(gui_testing::waitUntil([&] { return drawn() && !showsAnItem(picture); }, 20s))
      << "the empty panel shows a dark shape";

  auto indicatorEnvironment = desktop;
  indicatorEnvironment["VANTOREL_SENSORS_SYSFS_ROOT"] = std::nullopt;
  ChildProcess indicator(
      {(std::filesystem::path(VANTOREL_BUILD_BIN_DIR) / "vantorel-sensors-menubar").string()},
      indicatorEnvironment, logs / "indicator");
  const bool shown = gui_testing::waitUntil([&] { return drawn() && showsAnItem(picture); }, 20s);
  // The fixture's chip is at 52 °C: the panel shows that number in the tray, at a glance.
  const bool numbered =
      shown && gui_testing::waitUntil([&] { return drawn() && shownNumber(picture) == "52"; }, 10s);
  if (panelWindow != 0) {
    const auto saved = gui_testing::savePng(
        picture, gui_testing::artifactsFolder() / "menubar-in-xfce4-panel.png");
    EXPECT_FALSE(saved) << *saved;
  }
  EXPECT_TRUE(shown) << "the panel never drew the indicator\npanel: " << panel.standardError()
                     << "\nindicator: " << indicator.standardError();
  EXPECT_TRUE(numbered) << "the panel shows \"" << shownNumber(picture) << "\", not 52";
}

}  // namespace
}  // namespace vantorel::menubar
