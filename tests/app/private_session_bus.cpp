/*
 * Runs a private dbus-daemon for a test, points DBUS_SESSION_BUS_ADDRESS at it and, on request,
 * puts a python-dbusmock process on it that plays the systemd user manager. The daemon has to come
 * first, because it yields the address through which sd-bus, GIO and the mock find the bus. The
 * test controls open a short-lived connection for their call and throw when it fails, while
 * start-up problems are reported as text.
 */
#include "private_session_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "quiet_child.hpp"

namespace vantorel::app::testing {

namespace {

constexpr const char* managerName = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";
// Debian's python3-dbusmock lives with the system interpreter.
constexpr const char* systemPython = "/usr/bin/python3";

std::filesystem::path fakeManagerScript() {
  return std::filesystem::path(VANTOREL_APP_TEST_FIXTURES) / "fake_systemd_user.py";
}

using vantorel::testing::spawnQuietly;
using vantorel::testing::terminateChild;

// A connection for the length of one scope. The address is taken from the environment on opening,
// so a Bus made after restart() reaches the new daemon.
struct Bus {
  sd_bus* bus = nullptr;
  Bus() {
    if (sd_bus_open_user(&bus) < 0) {
      throw std::runtime_error("cannot open the private session bus");
    }
  }
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

// False also when the bus cannot be reached at all.
bool nameHasOwner(const char* name) noexcept {
  sd_bus* bus = nullptr;
  // Opened by hand because Bus throws, which would end the process in a noexcept function.
  if (sd_bus_open_user(&bus) < 0) {
    return false;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // An int, since sd-bus writes a whole int for a D-Bus boolean. It stays 0 when the call fails,
  // so failure counts as no owner.
  int owned = 0;
  // The daemon itself answers this question, and asking does not activate the name, so polling
  // adds no lines to an activation log.
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name) >= 0) {
    sd_bus_message_read(reply, "b", &owned);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return owned != 0;
}

std::vector<std::string> readStrings(sd_bus_message* reply) {
  std::vector<std::string> result;
  char** strings = nullptr;
  // The array and its strings are allocated for the caller, so each string is freed once copied,
  // and the array last.
  if (sd_bus_message_read_strv(reply, &strings) >= 0 && strings != nullptr) {
    for (char** s = strings; *s != nullptr; ++s) {
      result.emplace_back(*s);
      std::free(*s);
    }
    std::free(strings);
  }
  return result;
}

// The arguments go straight into a C variadic function, so they must fit the D-Bus signature in
// `types`: "s" needs a const char*, and a std::string would not do.
template <typename... Args>
std::vector<std::string> callMock(const char* method, const char* types, Args... args) {
  Bus bus;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call_method(bus.bus, managerName, managerPath, mockInterface, method,
                                        &error, &reply, types, args...);
  // Copied first, because freeing the error may release its text.
  std::string message = error.message != nullptr ? error.message : "";
  sd_bus_error_free(&error);
  if (result < 0) {
    sd_bus_message_unref(reply);
    throw std::runtime_error(std::string("fake manager call ") + method + " failed: " + message);
  }
  std::vector<std::string> strings;
  // A reply without arguments peeks as 0, so methods that return nothing give an empty list.
  if (sd_bus_message_peek_type(reply, nullptr, nullptr) > 0) {
    strings = readStrings(reply);
  }
  sd_bus_message_unref(reply);
  return strings;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  // Copied, because the later setenv may invalidate the pointer. Absent is kept apart from empty:
  // it makes the destructor remove the variable.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    previousAddress_ = address;
  }
  startDaemon();
}

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& activationLog) {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    previousAddress_ = address;
  }
  const std::filesystem::path folder = activationLog.parent_path() / "bus";
  std::filesystem::create_directories(folder / "services");
  {
    std::ofstream service(folder / "services" / (std::string(managerName) + ".service"));
    // The command exits without claiming the name, so the daemon reports the activation as failed
    // to whoever asked.
    service << "[D-BUS Service]\nName=" << managerName << "\nExec=/bin/sh -c 'echo start >> "
            << activationLog.string() << "; exit 1'\n";
  }
  // Kept as a member so that restart() brings up a bus with the same configuration.
  configFile_ = folder / "session.conf";
  std::ofstream config(*configFile_);
  // No standard service folders are listed, so services installed on the machine cannot be
  // activated here.
  config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:tmpdir=/tmp</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <servicedir>"
         << (folder / "services").string()
         << "</servicedir>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
  // Closed now and not at the end of the scope, because the daemon reads the file as it starts.
  config.close();
  startDaemon();
}

// On failure this sets unavailable_ and leaves the environment as it was; success clears an
// earlier reason, which restart() relies on.
void PrivateSessionBus::startDaemon() {
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
    unavailable_ = "dbus-daemon is not installed";
    return;
  }
  int pipeFds[2];
  // The daemon's address comes back through this pipe. Close-on-exec keeps unrelated children from
  // holding the write end open, which would delay end of file for the read below.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    unavailable_ = "pipe failed";
    return;
  }
  std::vector<std::string> args{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                                "--print-address"};
  args.push_back(configFile_ ? "--config-file=" + configFile_->string() : "--session");
  daemon_ = spawnQuietly(args, pipeFds[1]);
  ::close(pipeFds[1]);
  std::string address;
  char c = 0;
  // A daemon that dies before printing ends this loop through end of file, which can only come
  // because our own write end is already closed.
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
    address.push_back(c);
  }
  ::close(pipeFds[0]);
  if (daemon_ <= 0 || address.empty()) {
    unavailable_ = "dbus-daemon did not start";
    terminateChild(daemon_);
    return;
  }
  unavailable_.reset();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // Must follow setenv, since GIO takes the address from the environment when it connects. The
  // returned reference is owned here and released in the destructor.
  if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    gioConnections_.push_back(shared);
  }
}

std::optional<std::string> PrivateSessionBus::restart() {
  // Noted before the manager is stopped, so that the new bus gets one only if the old bus had one.
  const bool withManager = manager_ > 0;
  stopFakeManager();
  terminateChild(daemon_);
  startDaemon();
  if (unavailable_) {
    return unavailable_;
  }
  return withManager ? startFakeManager() : std::nullopt;
}

PrivateSessionBus::~PrivateSessionBus() {
  stopFakeManager();
  terminateChild(daemon_);
  for (GDBusConnection* connection : gioConnections_) {
    g_object_unref(connection);
  }
  if (previousAddress_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

std::optional<std::string> PrivateSessionBus::startFakeManager() {
  if (unavailable_) {
    return unavailable_;
  }
  // The trial import reports an absent module at once, instead of after the 30 second wait below.
  if (::access(systemPython, X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    return "python3-dbusmock is not installed";
  }
  manager_ =
      spawnQuietly({systemPython, "-m", "dbusmock", "--session", "-t", fakeManagerScript()}, -1);
  if (manager_ <= 0) {
    return "cannot start the fake manager";
  }
  // Waiting for a child process to come up, not timing the code under test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!nameHasOwner(managerName)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      stopFakeManager();
      return "the fake manager did not claim its name";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void PrivateSessionBus::stopFakeManager() {
  terminateChild(manager_);
  // Wait for the bus to drop the name, so that the next manager starts clean.
  for (int i = 0; i < 500 && daemon_ > 0 && nameHasOwner(managerName); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PrivateSessionBus::setUnitFileState(const std::string& unit, const std::string& state) {
  callMock("SetUnitFileState", "ss", unit.c_str(), state.c_str());
}

void PrivateSessionBus::setUnitPath(const std::vector<std::string>& folders) {
  // sd-bus takes a string list as a null-terminated array of pointers. These borrow from
  // `folders`, which outlives the call; an empty list leaves just the null and sends an empty
  // array.
  std::vector<char*> strv;
  strv.reserve(folders.size() + 1);
  for (const std::string& folder : folders) {
    strv.push_back(const_cast<char*>(folder.c_str()));  // NOLINT: sd-bus only reads them
  }
  strv.push_back(nullptr);
  Bus bus;
  sd_bus_message* call = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_call(bus.bus, &call, managerName, managerPath,
                                              mockInterface, "SetUnitPath");
  // The first failure skips the remaining steps but not the releases below, which accept null and
  // run before the throw.
  if (result >= 0) {
    result = sd_bus_message_append_strv(call, strv.data());
  }
  if (result >= 0) {
    result = sd_bus_call(bus.bus, call, 0, &error, &reply);
  }
  const std::string message = error.message != nullptr ? error.message : "";
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  if (result < 0) {
    throw std::runtime_error("fake manager call SetUnitPath failed: " + message);
  }
}

void PrivateSessionBus::failMethod(const std::string& method, const std::string& errorName,
                                   const std::string& message) {
  callMock("FailMethod", "sss", method.c_str(), errorName.c_str(), message.c_str());
}

std::vector<std::string> PrivateSessionBus::managerCalls() {
  return callMock("GetLog", "");
}

std::vector<std::string> PrivateSessionBus::activeUnits() {
  return callMock("ActiveUnits", "");
}

std::vector<std::string> PrivateSessionBus::managerCallers() {
  return callMock("GetCallers", "");
}

std::vector<std::string> PrivateSessionBus::managerSubscribers() {
  return callMock("GetSubscribers", "");
}

void PrivateSessionBus::emitReload() {
  // Returns once the mock has answered, which does not mean that subscribers have handled the
  // signal yet.
  callMock("EmitReload", "");
}

}  // namespace vantorel::app::testing
