#pragma once

// The window view over fakes, opened as the application shell opens it, for the tests
// that look at it in a real X server.
#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gtk/glib_main_executor.hpp"
#include "app/sensors_window.hpp"
#include "fake_services.hpp"
#include "gui_session.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"
#include "widget_probe.hpp"

namespace vantorel::gui_testing {

using app::LoginItemStatus;

// The main thread's executor without delays: what is posted for later runs next.
class NoPauseExecutor final : public app::MainExecutor {
 public:
  explicit NoPauseExecutor(app::MainExecutor& inner) : inner_(inner) {}
  void post(std::function<void()> work) override { inner_.post(std::move(work)); }
  void postAfter(std::chrono::milliseconds /*delay*/, std::function<void()> work) override {
    inner_.post(std::move(work));
  }

 private:
  app::MainExecutor& inner_;
};

// The desktop's text scaling as desktops set it (XSETTINGS Xft/DPI, which GTK reads as
// gtk-xft-dpi): `percent` of 96 dpi, for as long as it lives.
class TextScaling {
 public:
  explicit TextScaling(int percent) : settings_(Gtk::Settings::get_default()) {
    g_object_get(settings_->gobj(), "gtk-xft-dpi", &before_, nullptr);
    g_object_set(settings_->gobj(), "gtk-xft-dpi", 96 * 1024 * percent / 100, nullptr);
  }
  ~TextScaling() { g_object_set(settings_->gobj(), "gtk-xft-dpi", before_, nullptr); }
  TextScaling(const TextScaling&) = delete;
  TextScaling& operator=(const TextScaling&) = delete;

 private:
  Glib::RefPtr<Gtk::Settings> settings_;
  int before_ = -1;
};

inline sensors::MacSensors fixtureSnapshot() {
  sensors::MacSensors snapshot;
  snapshot.date = std::chrono::system_clock::time_point(std::chrono::seconds(1'760'000'000));
  snapshot.chipCelsius = 47.5;
  snapshot.batteryCelsius = 31.0;
  snapshot.ssdCelsius = 38.4;
  snapshot.fanRPM = {1200, 2450};
  return snapshot;
}

struct Launch {
  LoginItemStatus status = LoginItemStatus::notRegistered;
  bool installed = true;
  std::optional<std::string> registerFailure;
  // Deliver the first reading before looking.
  bool withReading = true;
};

class SensorsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sessionUnavailable()) {
      GTEST_SKIP() << *sessionUnavailable();
    }
    setenv("LANGUAGE", "en", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
  }

  void TearDown() override {
    window_.reset();
    settle(std::chrono::milliseconds(20));
  }

  // Builds the model over fakes, runs the launch sequence of the application shell and
  // shows the window, as SensorsApp does.
  void open(const Launch& launch) {
    loginItems_->currentStatus = launch.status;
    loginItems_->registerFailure = launch.registerFailure;
    app::SensorsModelServices services;
    services.mainExecutor = &polling_;
    services.readerExecutor = reader_;
    services.readSnapshot = [this](std::chrono::system_clock::time_point) {
      return readSnapshot_();
    };
    services.now = [] { return std::chrono::system_clock::time_point{}; };
    services.loginItems = loginItems_;
    services.defaults = defaults_;
    services.bundlePath = launch.installed ? "/usr" : "/home/ada/Downloads/vantorel-sensors";
    services.homeDirectory = "/home/ada";
    model_ = app::SensorsModel::create(std::move(services));
    model_->registerAgentOnLaunch();
    model_->startPolling();

    window_ = std::make_unique<Gtk::Window>();
    view_ = Gtk::make_managed<app::SensorsWindow>(
        model_, app::SensorsWindowActions{.quit = [this] { ++quitCalls_; },
                                          .openLoginItems = [this] { ++settingsCalls_; },
                                          .canOpenLoginItems = true});
    window_->set_child(*view_);
    window_->set_title(presentation::localized(presentation::text_keys::window));
    window_->set_resizable(false);
    window_->add_css_class("vantorel-sensors");
    window_->present();
    settle(*window_);
    if (launch.withReading) {
      deliverReading();
    }
  }

  void deliverReading() {
    reader_->runQueued();
    settle(*window_);
  }

  // The next pass of the polling job: a reading (readSnapshot_'s) and the agent's status.
  void pollAgain() { deliverReading(); }

  template <typename Widget = Gtk::Widget>
  Widget& widget(const std::string& name) {
    auto* found = findOneAs<Widget>(*window_, name);
    if (found == nullptr) {
      throw std::runtime_error("no widget " + name);
    }
    return *found;
  }

  // Presses the button as the keyboard does; GTK reports the click a moment later.
  void click(const std::string& name) {
    widget<Gtk::Button>(name).activate();
    settle(*window_, std::chrono::milliseconds(400));
  }

  std::string labelText(const std::string& name) {
    return widget<Gtk::Label>(name).get_text().raw();
  }

  std::vector<std::string> readingValues() {
    std::vector<std::string> values;
    for (Gtk::Widget* value : findAll(*window_, "reading-value")) {
      values.push_back(dynamic_cast<Gtk::Label&>(*value).get_text());
    }
    return values;
  }

  app::gtk::GlibMainExecutor executor_;
  // The polling job's pause is skipped: each pass waits only for the held reading, so
  // pollAgain() is the next pass.
  NoPauseExecutor polling_{executor_};
  std::function<sensors::MacSensors()> readSnapshot_ = fixtureSnapshot;
  std::shared_ptr<HeldSerialExecutor> reader_ = std::make_shared<HeldSerialExecutor>();
  std::shared_ptr<FakeLoginItems> loginItems_ = std::make_shared<FakeLoginItems>();
  std::shared_ptr<MemoryDefaults> defaults_ = std::make_shared<MemoryDefaults>();
  std::shared_ptr<app::SensorsModel> model_;
  std::unique_ptr<Gtk::Window> window_;
  app::SensorsWindow* view_ = nullptr;
  int quitCalls_ = 0;
  int settingsCalls_ = 0;
};

}  // namespace vantorel::gui_testing
