#include "x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gio/gio.h>

namespace vantorel::gui_testing {

namespace {

// Reads one line that a starting server writes to the pipe once it is ready.
std::optional<std::string> readReadyLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<char, 256> buffer{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count <= 0) {
      return line.empty() ? std::nullopt : std::optional(line);
    }
    line.append(buffer.data(), static_cast<std::size_t>(count));
    if (const auto newline = line.find('\n'); newline != std::string::npos) {
      return line.substr(0, newline);
    }
  }
}

// A session bus that offers no services to activate: with the machine's service folders,
// the program's requests for the user's systemd would start whatever stands in for it.
constexpr const char* busConfiguration = R"xml(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

}  // namespace

XSession::XSession(const std::filesystem::path& logRoot, bool accessibility) {
  // One folder per test process: tests run in parallel, and a bus configuration that
  // another process is rewriting makes dbus-daemon fail to start.
  const auto logFolder = logRoot / std::to_string(getpid());
  std::filesystem::create_directories(logFolder);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    unavailable_ = "cannot make a pipe";
    return;
  }
  xserver_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"},
      EnvironmentChanges{}, logFolder / "xvfb", pipeFds[1]);
  close(pipeFds[1]);
  const auto number = readReadyLine(pipeFds[0], std::chrono::seconds(20));
  close(pipeFds[0]);
  if (!xserver_->started() || !number) {
    unavailable_ = "Xvfb did not start: " + xserver_->standardError();
    return;
  }
  display_ = ":" + *number;

  busConfig_ = logFolder / "session-bus.conf";
  std::ofstream(busConfig_) << busConfiguration;
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    unavailable_ = "cannot make a pipe";
    return;
  }
  bus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + busConfig_.string(),
                               "--print-address=3"},
      EnvironmentChanges{}, logFolder / "dbus", pipeFds[1]);
  close(pipeFds[1]);
  const auto address = readReadyLine(pipeFds[0], std::chrono::seconds(20));
  close(pipeFds[0]);
  if (!bus_->started() || !address) {
    unavailable_ = "dbus-daemon did not start: " + bus_->standardError();
    return;
  }
  busAddress_ = *address;

  setenv("DISPLAY", display_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  if (accessibility) {
    startAccessibilityBus(logFolder);
    if (unavailable_) {
      return;
    }
  } else {
    // GTK's accessibility bridge would look for a bus of its own on this one.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
  }
  // Software drawing: Xvfb has no GPU, and Mesa's software GL driver would only make the
  // pixels depend on it (and unload itself at exit, leaving leak reports without names).
  setenv("GDK_DEBUG", "gl-disable", 1);
  // No dconf here: keep GSettings in memory rather than warning about it.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // GTK keeps caches and type data until exit by design; in sanitizer builds the programs
  // the tests start are told so (the test binaries themselves below).
  setenv("LSAN_OPTIONS", "suppressions=" VANTOREL_GUI_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
}

void XSession::startAccessibilityBus(const std::filesystem::path& logFolder) {
  unsetenv("NO_AT_BRIDGE");
  unsetenv("GTK_A11Y");
  // The launcher claims org.a11y.Bus on the session bus and starts the accessibility bus,
  // whose registry it activates; GTK asks it for the address when its first window opens.
  accessibilityBus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{VANTOREL_AT_SPI_BUS_LAUNCHER, "--launch-immediately"},
      EnvironmentChanges{}, logFolder / "at-spi-bus");
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      busAddress_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    unavailable_ = std::string("cannot reach the session bus: ") + error->message;
    g_error_free(error);
    return;
  }
  const auto claimed = [connection] {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned != FALSE;
  };
  bool ready = false;
  for (int attempt = 0; attempt < 400 && !ready; ++attempt) {
    ready = claimed();
    if (!ready) {
      if (accessibilityBus_->waitForExit(std::chrono::milliseconds(50))) {
        break;
      }
    }
  }
  g_object_unref(connection);
  if (!ready) {
    unavailable_ = "at-spi-bus-launcher did not start: " + accessibilityBus_->standardError();
  }
}

XSession::~XSession() {
  accessibilityBus_.reset();
  bus_.reset();
  xserver_.reset();
}

std::filesystem::path artifactsFolder() {
  const char* folder = std::getenv("VANTOREL_GUI_ARTIFACTS");
  return folder != nullptr && *folder != '\0'
             ? std::filesystem::path(folder)
             : std::filesystem::path(VANTOREL_GUI_ARTIFACTS_DEFAULT);
}

}  // namespace vantorel::gui_testing
