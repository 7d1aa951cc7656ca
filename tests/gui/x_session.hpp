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
  // unavailable() before use.
  explicit XSession(const std::filesystem::path& logRoot);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Why the session could not be started; absent when it runs.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

  const std::string& display() const { return display_; }
  const std::string& busAddress() const { return busAddress_; }

 private:
  std::optional<std::string> unavailable_;
  std::unique_ptr<ChildProcess> xserver_;
  std::unique_ptr<ChildProcess> bus_;
  std::string display_;
  std::string busAddress_;
  std::filesystem::path busConfig_;
};

// The folder a test writes its artifacts (screenshots, logs) to: $VANTOREL_GUI_ARTIFACTS,
// else "gui-artifacts" in the build folder.
std::filesystem::path artifactsFolder();

}  // namespace vantorel::gui_testing
