/*
 * Gives the tests a bus of their own in place of the system bus. The constructor starts
 * dbus-daemon, reads its address from a pipe and puts it into DBUS_SYSTEM_BUS_ADDRESS, which
 * sd_bus_open_system follows; from then on the helpers here and code under test in the same
 * process reach the private daemon. The fake UDisks2 runs as a second child and is steered by
 * method calls on its mock interface. The destructor undoes this in reverse: fake, daemon, then
 * the environment variable.
 */
#include "private_system_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quiet_child.hpp"

namespace vantorel::sensors::linux_backend::testing {
namespace {

constexpr const char* serviceName = "org.freedesktop.UDisks2";
constexpr const char* managerPath = "/org/freedesktop/UDisks2";
constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* drivesPath = "/org/freedesktop/UDisks2/drives/";
// Debian's python3-dbusmock lives with the system interpreter.
constexpr const char* systemPython = "/usr/bin/python3";

std::string fakeScript() {
  return (std::filesystem::path(VANTOREL_SENSORS_TEST_FIXTURES) / "fake_udisks2.py").string();
}

using vantorel::testing::spawnQuietly;
using vantorel::testing::terminateChild;

// A connection of the test to the private bus.
class Connection {
 public:
  Connection() {
    if (sd_bus_open_system(&bus_) < 0) {
      throw std::runtime_error("cannot open the private system bus");
    }
  }
  // Flushing before the close matters: a message that is still queued would otherwise be lost with
  // the connection.
  ~Connection() { sd_bus_flush_close_unref(bus_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sd_bus* get() const { return bus_; }

 private:
  sd_bus* bus_ = nullptr;
};

// Opens a fresh connection for each question and answers false on any failure, so "no owner" and
// "no bus" look alike to the caller.
bool nameHasOwner(const char* name) noexcept {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) {
    return false;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // sd-bus stores a D-Bus boolean in an int, so a C++ bool must not be passed here.
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name) >= 0) {
    sd_bus_message_read(reply, "b", &owned);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return owned != 0;
}

// The arguments go through a C variadic call, so their types have to match the signature exactly:
// "ssid" takes two const char*, an int and a double. A std::string or a wider integer would be
// misread.
template <typename... Args>
void callMock(const char* method, const char* types, Args... args) {
  const Connection bus;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result = sd_bus_call_method(bus.get(), serviceName, managerPath, mockInterface, method,
                                        &error, nullptr, types, args...);
  // Copies the text before sd_bus_error_free releases it; the exception below still needs it.
  const std::string message = error.message != nullptr ? error.message : "";
  sd_bus_error_free(&error);
  if (result < 0) {
    throw std::runtime_error(std::string("fake UDisks2 call ") + method + " failed: " + message);
  }
}

}  // namespace

PrivateSystemBus::PrivateSystemBus() {
  // Saved before the variable is overwritten, so that the destructor can restore it, or unset it
  // if it was not set.
  if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    previousAddress_ = address;
  }
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
    unavailable_ = "dbus-daemon is not installed";
    return;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    unavailable_ = "pipe failed";
    return;
  }
  // The session configuration lets every connection own any name and talk to anyone,
  // which is what a stand-in for the system bus needs here.
  daemon_ = spawnQuietly(
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"},
      pipeFds[1]);
  ::close(pipeFds[1]);
  char c = 0;
  // Ends at the newline after the address or at the end of the pipe. The end can be seen because
  // the parent has closed its own writing side, so a daemon that dies early leaves an empty
  // address instead of a read that waits forever.
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
    address_.push_back(c);
  }
  ::close(pipeFds[0]);
  if (daemon_ <= 0 || address_.empty()) {
    unavailable_ = "dbus-daemon did not start";
    terminateChild(daemon_);
    return;
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  // Without dbusmock the daemon keeps running and the variable stays set; the fake is what cannot
  // start, and the destructor still cleans up.
  if (::access(systemPython, X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    unavailable_ = "python3-dbusmock is not installed";
  }
}

PrivateSystemBus::~PrivateSystemBus() {
  // Has to come first: it asks the private bus whether the name is gone, which needs both the
  // daemon and its address in the environment.
  stopFakeUDisks();
  terminateChild(daemon_);
  if (previousAddress_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

std::optional<std::string> PrivateSystemBus::startFakeUDisks(const std::string& drivesJSON) {
  if (unavailable_) {
    return unavailable_;
  }
  // The drives are pasted into the parameter object as they are, so the default "[]" becomes
  // {"drives": []}. The caller has to pass valid JSON.
  fake_ = spawnQuietly({systemPython, "-m", "dbusmock", "--system", "-t", fakeScript(), "-p",
                        R"({"drives": )" + drivesJSON + "}"},
                       -1);
  if (fake_ <= 0) {
    return "cannot start the fake UDisks2";
  }
  // Waiting for a child process to come up, not timing the code under test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!nameHasOwner(serviceName)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      stopFakeUDisks();
      return "the fake UDisks2 did not claim its name";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void PrivateSystemBus::stopFakeUDisks() {
  if (fake_ <= 0) {
    return;
  }
  terminateChild(fake_);
  // Waits for about five seconds at most (500 times 10 ms) and then returns without an error, even
  // if the name is still owned.
  for (int i = 0; i < 500 && daemon_ > 0 && nameHasOwner(serviceName); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PrivateSystemBus::addDrive(const std::string& id, const std::string& model, int rotationRate,
                                double kelvin) {
  callMock("AddDrive", "ssid", id.c_str(), model.c_str(), rotationRate, kelvin);
}

void PrivateSystemBus::addPlainDrive(const std::string& id, const std::string& model,
                                     int rotationRate) {
  callMock("AddPlainDrive", "ssi", id.c_str(), model.c_str(), rotationRate);
}

void PrivateSystemBus::setTemperature(const std::string& id, double kelvin) {
  callMock("SetTemperature", "sd", id.c_str(), kelvin);
}

void PrivateSystemBus::removeDrive(const std::string& id) {
  callMock("RemoveDrive", "s", id.c_str());
}

void PrivateSystemBus::sendForeignTemperature(const std::string& id, double kelvin) {
  const Connection bus;
  const std::string path = drivesPath + id;
  sd_bus_message* signal = nullptr;
  if (sd_bus_message_new_signal(bus.get(), &signal, path.c_str(), "org.freedesktop.DBus.Properties",
                                "PropertiesChanged") < 0 ||
      sd_bus_message_append(signal, "sa{sv}as", "org.freedesktop.UDisks2.Drive.Ata", 1,
                            "SmartTemperature", "d", kelvin, 0) < 0 ||
      sd_bus_send(bus.get(), signal, nullptr) < 0) {
    sd_bus_message_unref(signal);
    throw std::runtime_error("cannot send the foreign signal");
  }
  sd_bus_message_unref(signal);
  // Connection's destructor flushes: the signal is on the bus when this returns.
}

}  // namespace vantorel::sensors::linux_backend::testing
