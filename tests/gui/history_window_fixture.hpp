#pragma once

// The history window's content over a real history file written through the store, in a
// window of its own, for the tests that look at it in a real X server.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/gtk/glib_main_executor.hpp"
#include "app/history/graph_readout.hpp"
#include "app/history/linux/user_history_source.hpp"
#include "app/history_window.hpp"
#include "app/serial_worker.hpp"
#include "child_process.hpp"
#include "fake_services.hpp"
#include "gui_session.hpp"
#include "history_fixture.hpp"
#include "image.hpp"
#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "temporary_folder.hpp"
#include "widget_probe.hpp"
#include "x_session.hpp"

namespace vantorel::gui_testing {

namespace fs = std::filesystem;
namespace keys = presentation::text_keys;
using namespace std::chrono_literals;
using app::history_view::HistoryRange;
using history::Clock;
using presentation::localized;
using vantorel::testing::Stretch;

// Whole seconds, like the store's dates: 2027-01-15T08:00:00Z.
inline const Clock::time_point fixedNow{std::chrono::seconds{1'800'000'000}};

inline std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "2027-01-15T08:00:00Z", as --since and --until take it.
inline std::string isoTime(Clock::time_point at) {
  const std::time_t seconds = Clock::to_time_t(at);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

inline std::string appearanceName() {
  AdwStyleManager* manager = adw_style_manager_get_default();
  return std::string(adw_style_manager_get_dark(manager) != FALSE ? "dark" : "light") +
         (adw_style_manager_get_high_contrast(manager) != FALSE ? "-high-contrast" : "");
}

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sessionUnavailable()) {
      GTEST_SKIP() << *sessionUnavailable();
    }
    setenv("LANGUAGE", "en", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    historyFile_ = state_.path() / "vantorel-sensors" / "history.sqlite3";
  }

  void TearDown() override {
    window_.reset();
    settle(20ms);
  }

  // The window over the fixture's history file, as the application opens it, after its
  // first reading of the history has been shown.
  void open(std::chrono::milliseconds refresh = 60s) {
    app::HistoryWindowServices services{
        .mainExecutor = &executor_,
        .worker = std::make_shared<app::SerialWorker>(),
        .source =
            std::make_shared<app::history_view::linux_backend::UserHistorySource>(historyFile_),
        .defaults = defaults_,
        .now = [this] { return now_; },
        .chooseExportFile =
            [this](std::function<void(fs::path)> chosen) {
              if (exportTarget_) {
                chosen(*exportTarget_);
              }
            },
        .refreshInterval = refresh,
    };
    window_ = std::make_unique<Gtk::Window>();
    view_ = Gtk::make_managed<app::HistoryWindow>(std::move(services));
    shownCount_ = 0;
    view_->historyShown().connect([this] { ++shownCount_; });
    window_->set_child(*view_);
    window_->set_default_size(760, 900);
    window_->add_css_class("vantorel-history");
    window_->set_title(localized(keys::historyWindow));
    window_->present();
    waitForShown(1);
    settle(*window_);
  }

  void waitForShown(int count) {
    for (int i = 0; i < 400 && shownCount_ < count; ++i) {
      settle(25ms);
    }
    ASSERT_GE(shownCount_, count) << "the history was not shown";
  }

  void choose(HistoryRange range) {
    const int before = shownCount_;
    view_->rangeButton(range).activate();
    waitForShown(before + 1);
    settle(*window_);
  }

  // Presses "Export…" (the chooser answers exportTarget_); whether the export ended.
  bool pressExport() {
    bool ended = false;
    auto connection = view_->exportEnded().connect([&ended] { ended = true; });
    view_->exportButton().activate();
    for (int i = 0; i < 400 && !ended; ++i) {
      settle(25ms);
    }
    connection.disconnect();
    return ended;
  }

  Image screenshot(const std::string& name) {
    settle(*window_, 150ms);
    auto image = captureWindow(*window_);
    const auto failure =
        savePng(image, artifactsFolder() / "history" / appearanceName() / (name + ".png"));
    EXPECT_FALSE(failure) << *failure;
    return image;
  }

  // The CSV `vantorel-sensorsctl history` prints for [from, to] of this history file.
  std::string ctlHistory(Clock::time_point from, Clock::time_point to) {
    ChildProcess ctl({std::string(VANTOREL_BUILD_BIN_DIR) + "/vantorel-sensorsctl", "history",
                      "--since", isoTime(from), "--until", isoTime(to)},
                     {{"XDG_STATE_HOME", state_.path().string()}},
                     artifactsFolder() / "logs" / "history-ctl");
    EXPECT_EQ(ctl.waitForExit(60s), 0) << ctl.standardError();
    return ctl.standardOutput();
  }

  vantorel::testing::TemporaryFolder state_;
  fs::path historyFile_;
  Clock::time_point now_ = fixedNow;
  std::optional<fs::path> exportTarget_;
  std::shared_ptr<MemoryDefaults> defaults_ = std::make_shared<MemoryDefaults>();
  app::gtk::GlibMainExecutor executor_;
  std::unique_ptr<Gtk::Window> window_;
  app::HistoryWindow* view_ = nullptr;
  int shownCount_ = 0;
};

// A month of a laptop's life: the last two hours with a pause of two minutes 6 minutes
// ago, a day that ended three days ago (minute rows by now), and an afternoon 20 days ago.
inline const std::vector<Stretch> monthOfReadings{
    {2h, 7min},
    {5min, 0s},
    {4 * 24h, 3 * 24h},
    {20 * 24h + 6h, 20 * 24h + 2h},
};

}  // namespace vantorel::gui_testing
