#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "child_process.hpp"

namespace vantorel::gui_testing {

// A desktop session of the test's own: an Xvfb server on a free display and a private
// D-Bus session bus with no activatable services, so nothing of the machine's own session
// leaks in. While it lives, DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process point at
// it (and WAYLAND_DISPLAY is unset), so GTK in the test and every program the test starts
// use it.
class XSession {
 public:
  // Logs of the two servers go into a folder of this process under `logRoot`. Check
  // unavailable() before use. With `accessibility`, an AT-SPI accessibility bus runs on
  // the session bus as on a desktop (GTK then serves its accessible tree there);
  // otherwise GTK's accessibility is off.
  explicit XSession(const std::filesystem::path& logRoot, bool accessibility = false);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Why the session could not be started; absent when it runs.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

  const std::string& display() const { return display_; }
  const std::string& busAddress() const { return busAddress_; }

 private:
  void startAccessibilityBus(const std::filesystem::path& logFolder);

  std::optional<std::string> unavailable_;
  std::unique_ptr<ChildProcess> xserver_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> accessibilityBus_;
  std::string display_;
  std::string busAddress_;
  std::filesystem::path busConfig_;
};

// The folder a test writes its artifacts (screenshots, logs) to: $VANTOREL_GUI_ARTIFACTS,
// else "gui-artifacts" in the build folder.
std::filesystem::path artifactsFolder();

}  // namespace vantorel::gui_testing
