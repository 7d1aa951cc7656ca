#include "app/linux/systemd_login_items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "app/agent_units.hpp"
#include "app/sensors_model.hpp"
#include "private_session_bus.hpp"
#include "temporary_folder.hpp"

namespace vantorel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PrivateSessionBus;
using ::testing::SizeIs;
using ::testing::StartsWith;
using vantorel::testing::ScopedEnvironment;
using vantorel::testing::TemporaryFolder;

const AgentUnits units = agentUnitsForPlist(agentPlistName);

// Waits up to 10 s for the answer to `ask`, running the thread's main context as the
// window's main loop does.
template <typename Answer, typename Ask>
Answer answerTo(Ask ask) {
  auto answer = std::make_shared<std::optional<Answer>>();
  ask([answer](Answer value) { *answer = std::move(value); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!*answer && std::chrono::steady_clock::now() < giveUp) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!*answer) {
    throw std::runtime_error("the login-item service did not answer within 10 s");
  }
  return **answer;
}

LoginItemStatus statusOf(LoginItemService& items) {
  return answerTo<LoginItemStatus>([&](auto done) { items.status(std::move(done)); });
}
std::optional<std::string> registered(LoginItemService& items) {
  return answerTo<std::optional<std::string>>(
      [&](auto done) { items.registerAgent(std::move(done)); });
}
std::optional<std::string> unregistered(LoginItemService& items) {
  return answerTo<std::optional<std::string>>(
      [&](auto done) { items.unregisterAgent(std::move(done)); });
}

class SystemdLoginItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.unavailable()) {
      GTEST_SKIP() << *bus_.unavailable();
    }
    if (auto why = bus_.startFakeManager()) {
      GTEST_SKIP() << *why;
    }
    socketFile_ = units_.write(units.socket, "[Socket]\n").string();
    serviceFile_ = units_.write(units.service, "[Service]\n").string();
  }

  linux_backend::SystemdLoginItems service() const {
    return linux_backend::SystemdLoginItems(units_.path(), units);
  }

  PrivateSessionBus bus_;
  TemporaryFolder units_;
  std::string socketFile_;
  std::string serviceFile_;
};

TEST_F(SystemdLoginItemsTest, RegisterLinksEnablesReloadsAndStartsTheSocket) {
  auto items = service();
  EXPECT_EQ(statusOf(items), LoginItemStatus::notFound);

  EXPECT_EQ(registered(items), std::nullopt);

  EXPECT_THAT(bus_.managerCalls(),
              ElementsAre("GetUnitFileState " + units.socket,
                          "LinkUnitFiles " + socketFile_ + " " + serviceFile_ + " False True",
                          "EnableUnitFiles " + units.socket + " False False", "Reload",
                          "StartUnit " + units.socket + " replace"));
  EXPECT_THAT(bus_.activeUnits(), ElementsAre(units.socket));
  EXPECT_EQ(statusOf(items), LoginItemStatus::enabled);
}

// A package's units (/usr/lib/systemd/user) or a ~/.local install's are found by the
// manager as they are: they are enabled without a link, after the links an earlier copy
// (the build tree, one under /opt) may have left are dropped, which would shadow them.
TEST_F(SystemdLoginItemsTest, UnitsInAFolderTheManagerReadsAreEnabledWithoutALink) {
  bus_.setUnitPath({"/etc/systemd/user", units_.path().string() + "/"});
  bus_.setUnitFileState(units.socket, "linked");
  auto items = service();

  EXPECT_EQ(registered(items), std::nullopt);

  EXPECT_THAT(bus_.managerCalls(),
              ElementsAre("DisableUnitFiles " + units.socket + " " + units.service + " False",
                          "EnableUnitFiles " + units.socket + " False False", "Reload",
                          "StartUnit " + units.socket + " replace"));
  EXPECT_EQ(statusOf(items), LoginItemStatus::enabled);
}

// The build tree and a copy under /opt keep their units in the share folder, which the
// manager does not read: those are linked from the first folder that holds both files.
TEST_F(SystemdLoginItemsTest, TheFirstFolderHoldingBothUnitsIsLinked) {
  TemporaryFolder empty;
  TemporaryFolder halfInstalled;
  halfInstalled.write(units.socket, "[Socket]\n");
  linux_backend::SystemdLoginItems items(
      std::vector<std::filesystem::path>{empty.path(), halfInstalled.path(), units_.path()}, units);

  EXPECT_EQ(registered(items), std::nullopt);

  EXPECT_THAT(bus_.managerCalls(), ::testing::Contains("LinkUnitFiles " + socketFile_ + " " +
                                                       serviceFile_ + " False True"));
}

TEST(AgentUnitFolders, SystemdFoldersOfThePrefixComeBeforeTheShareFolder) {
  EXPECT_THAT(agentUnitFolders("/usr"),
              ElementsAre("/usr/lib/systemd/user", "/usr/share/systemd/user",
                          "/usr/share/vantorel-sensors/systemd"));
  EXPECT_THAT(agentUnitFolders("/home/u/.local"),
              ::testing::Contains(std::filesystem::path("/home/u/.local/share/systemd/user")));
}

TEST(AgentUnitFolders, SearchPathMatchIgnoresSpellingOnly) {
  const std::vector<std::filesystem::path> searched = {"/home/u/.config/systemd/user",
                                                       "/usr/lib/systemd/user/", ""};
  const struct {
    const char* folder;
    bool found;
  } cases[] = {
      {"/usr/lib/systemd/user", true},
      {"/usr/lib/systemd/user/", true},
      {"/usr/lib/./systemd//user", true},
      {"/usr/lib/systemd/../systemd/user", true},
      {"/home/u/.config/systemd/user", true},
      {"/usr/lib/systemd", false},
      {"/usr/lib/systemd/user/extra", false},
      {"/opt/vs/share/vantorel-sensors/systemd", false},
      {"", false},  // an empty entry is no folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(isOnUnitSearchPath(c.folder, searched), c.found);
  }
}

TEST_F(SystemdLoginItemsTest, UnregisterStopsBothUnitsThenDisablesThem) {
  auto items = service();
  ASSERT_EQ(registered(items), std::nullopt);
  const std::size_t before = bus_.managerCalls().size();

  EXPECT_EQ(unregistered(items), std::nullopt);

  const std::vector<std::string> calls = bus_.managerCalls();
  EXPECT_THAT(
      std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
      ElementsAre("StopUnit " + units.socket + " replace", "StopUnit " + units.service + " replace",
                  "DisableUnitFiles " + units.socket + " " + units.service + " False", "Reload"));
  EXPECT_THAT(bus_.activeUnits(), IsEmpty());
  EXPECT_EQ(statusOf(items), LoginItemStatus::notFound);
}

// Switching the agent off when it was never on must not fail on units systemd has not
// loaded.
TEST_F(SystemdLoginItemsTest, UnregisterOfAnUnknownAgentSucceeds) {
  auto items = service();
  EXPECT_EQ(unregistered(items), std::nullopt);
}

TEST_F(SystemdLoginItemsTest, StatusFollowsTheUnitFileState) {
  const struct {
    const char* state;
    LoginItemStatus status;
  } cases[] = {
      {"enabled", LoginItemStatus::enabled},        {"enabled-runtime", LoginItemStatus::enabled},
      {"disabled", LoginItemStatus::notRegistered}, {"linked", LoginItemStatus::notRegistered},
      {"static", LoginItemStatus::notRegistered},   {"masked", LoginItemStatus::notRegistered},
      {"bad", LoginItemStatus::notRegistered},
  };
  auto items = service();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    bus_.setUnitFileState(units.socket, c.state);
    EXPECT_EQ(statusOf(items), c.status);
  }
}

TEST_F(SystemdLoginItemsTest, FailuresCarryTheManagersTextAndStopTheSequence) {
  const struct {
    const char* method;
    bool registering;
    const char* lastCall;  // the failing call: nothing after it may happen
  } cases[] = {
      {"LinkUnitFiles", true, "LinkUnitFiles"},
      {"EnableUnitFiles", true, "EnableUnitFiles"},
      {"Reload", true, "Reload"},
      {"StartUnit", true, "StartUnit"},
      {"StopUnit", false, "StopUnit"},
      {"DisableUnitFiles", false, "DisableUnitFiles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    bus_.stopFakeManager();
    ASSERT_EQ(bus_.startFakeManager(), std::nullopt);
    auto items = service();
    if (!c.registering) {
      ASSERT_EQ(registered(items), std::nullopt);
    }
    bus_.failMethod(c.method, "org.freedesktop.DBus.Error.AccessDenied",
                    "Access denied by the test");

    const auto error = c.registering ? registered(items) : unregistered(items);

    EXPECT_EQ(error, "Access denied by the test");
    EXPECT_THAT(bus_.managerCalls().back(), StartsWith(c.lastCall));
  }
}

TEST_F(SystemdLoginItemsTest, MissingUnitFilesFailRegistrationWithoutEnablingAnything) {
  std::filesystem::remove(serviceFile_);
  auto items = service();

  const auto error = registered(items);

  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, HasSubstr(serviceFile_));
  EXPECT_EQ(statusOf(items), LoginItemStatus::notFound);
  EXPECT_THAT(bus_.activeUnits(), IsEmpty());
}

// Requests made back to back are carried out one after the other: a register and an
// unregister never mix their calls, and status questions that wait behind them share
// one call. No answer comes inside the request, not even one the service already knows.
TEST_F(SystemdLoginItemsTest, RequestsMadeBeforeEarlierOnesAreAnsweredWaitTheirTurn) {
  auto items = service();
  ASSERT_EQ(statusOf(items), LoginItemStatus::notFound);
  std::vector<std::string> answers;
  const auto note = [&answers](const char* what) {
    return [&answers, what](const auto& /*answer*/) { answers.emplace_back(what); };
  };
  LoginItemStatus lastStatus = LoginItemStatus::notRegistered;

  items.registerAgent(note("register"));
  items.status(note("status after register"));
  items.unregisterAgent(note("unregister"));
  items.status(note("status"));
  items.status([&](LoginItemStatus status) {
    lastStatus = status;
    answers.emplace_back("status");
  });
  EXPECT_THAT(answers, IsEmpty());

  ASSERT_EQ(statusOf(items), LoginItemStatus::notFound);  // waits for all of the above
  EXPECT_THAT(answers,
              ElementsAre("register", "status after register", "unregister", "status", "status"));
  EXPECT_EQ(lastStatus, LoginItemStatus::notFound);
  const std::vector<std::string> calls = bus_.managerCalls();
  EXPECT_THAT(
      std::vector<std::string>(calls.begin() + 1, calls.end()),
      ElementsAre("LinkUnitFiles " + socketFile_ + " " + serviceFile_ + " False True",
                  "EnableUnitFiles " + units.socket + " False False", "Reload",
                  "StartUnit " + units.socket + " replace", "GetUnitFileState " + units.socket,
                  "StopUnit " + units.socket + " replace", "StopUnit " + units.service + " replace",
                  "DisableUnitFiles " + units.socket + " " + units.service + " False", "Reload",
                  "GetUnitFileState " + units.socket));

  // Known and unchanged: answered from memory, still not inside the request.
  bool answered = false;
  items.status([&answered](LoginItemStatus) { answered = true; });
  EXPECT_FALSE(answered);
  EXPECT_EQ(statusOf(items), LoginItemStatus::notFound);
  EXPECT_TRUE(answered);
}

// The window closes while the manager still works on a request: whatever arrives later
// for the service that made it finds nothing to call (the sanitizer build sees any use
// of what is gone).
TEST_F(SystemdLoginItemsTest, AnswersArrivingAfterTheServiceIsGoneAreDropped) {
  for (const std::size_t callsBeforeTheEnd : {0U, 1U, 3U}) {
    SCOPED_TRACE(callsBeforeTheEnd);
    int answers = 0;
    {
      auto items = service();
      items.registerAgent([&answers](const std::optional<std::string>&) { ++answers; });
      items.status([&answers](LoginItemStatus) { ++answers; });
      const std::size_t before = bus_.managerCalls().size();
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (bus_.managerCalls().size() < before + callsBeforeTheEnd &&
             std::chrono::steady_clock::now() < giveUp) {
        g_main_context_iteration(nullptr, FALSE);
      }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      if (!g_main_context_iteration(nullptr, FALSE)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(answers, 0);
  }
}

// The last owner lets go of the service inside one of its answers (the model's last
// reference dropped there): what was still queued is never answered, nothing breaks.
TEST_F(SystemdLoginItemsTest, AServiceDestroyedInsideItsOwnAnswerAnswersNothingMore) {
  auto items = std::make_unique<linux_backend::SystemdLoginItems>(units_.path(), units);
  bool first = false;
  bool second = false;
  items->status([&](LoginItemStatus) {
    first = true;
    items.reset();
  });
  items->registerAgent([&](const std::optional<std::string>&) { second = true; });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!first && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_TRUE(first);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settle) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_FALSE(second);
  EXPECT_THAT(bus_.managerCalls(), ElementsAre("GetUnitFileState " + units.socket));
}

// Polls the way the window does until the status is `expected`, for up to 10 s: a signal
// from the manager reaches the items' connection in its own time. Returns the last answer.
LoginItemStatus pollUntil(LoginItemService& items, LoginItemStatus expected) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  LoginItemStatus status = statusOf(items);
  while (status != expected && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status = statusOf(items);
  }
  return status;
}

std::size_t countCalls(const std::vector<std::string>& calls, std::string_view method) {
  return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
    return call.starts_with(std::string(method) + " ") || call == method;
  }));
}

// The window asks for the status every 5 s. One connection serves every poll, and the
// manager is asked again only after it signalled that unit files may have changed.
TEST_F(SystemdLoginItemsTest, PollsShareOneConnectionAndAskOnlyAfterAChange) {
  bus_.setUnitFileState(units.socket, "enabled");
  auto items = service();

  for (int poll = 0; poll < 20; ++poll) {
    ASSERT_EQ(statusOf(items), LoginItemStatus::enabled);
  }
  EXPECT_EQ(countCalls(bus_.managerCalls(), "GetUnitFileState"), 1U);
  EXPECT_THAT(bus_.managerSubscribers(), SizeIs(1));

  // Someone else disables the agent ("systemctl --user disable"): UnitFilesChanged.
  bus_.setUnitFileState(units.socket, "disabled");
  EXPECT_EQ(pollUntil(items, LoginItemStatus::notRegistered), LoginItemStatus::notRegistered);
  for (int poll = 0; poll < 5; ++poll) {
    ASSERT_EQ(statusOf(items), LoginItemStatus::notRegistered);
  }
  EXPECT_EQ(countCalls(bus_.managerCalls(), "GetUnitFileState"), 2U);

  // A unit file edited by hand is read at the next reload: Reloading.
  bus_.emitReload();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (countCalls(bus_.managerCalls(), "GetUnitFileState") < 3 &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    statusOf(items);
  }
  EXPECT_EQ(countCalls(bus_.managerCalls(), "GetUnitFileState"), 3U);

  // Our own changes are read back at once, signal or not.
  ASSERT_EQ(registered(items), std::nullopt);
  EXPECT_EQ(statusOf(items), LoginItemStatus::enabled);

  EXPECT_THAT(bus_.managerCallers(), SizeIs(1));
}

// A manager that stops (a logout of the last session, a crash) and one that starts later
// are both noticed from the bus's own word; the new one is subscribed to again.
TEST_F(SystemdLoginItemsTest, AManagerThatLeavesAndComesBackIsFollowed) {
  bus_.setUnitFileState(units.socket, "enabled");
  auto items = service();
  ASSERT_EQ(statusOf(items), LoginItemStatus::enabled);

  bus_.stopFakeManager();
  EXPECT_EQ(pollUntil(items, LoginItemStatus::notFound), LoginItemStatus::notFound);

  ASSERT_EQ(bus_.startFakeManager(), std::nullopt);
  bus_.setUnitFileState(units.socket, "linked");
  EXPECT_EQ(pollUntil(items, LoginItemStatus::notRegistered), LoginItemStatus::notRegistered);
  EXPECT_THAT(bus_.managerSubscribers(), SizeIs(1));
  EXPECT_THAT(bus_.managerCallers(), SizeIs(1));
}

// The bus itself goes away (the session bus of a new login): the next use connects to
// the bus the environment names now, once.
TEST_F(SystemdLoginItemsTest, ALostBusIsConnectedAgain) {
  bus_.setUnitFileState(units.socket, "enabled");
  auto items = service();
  ASSERT_EQ(statusOf(items), LoginItemStatus::enabled);

  ASSERT_EQ(bus_.restart(), std::nullopt);
  bus_.setUnitFileState(units.socket, "disabled");

  EXPECT_EQ(statusOf(items), LoginItemStatus::notRegistered);
  for (int poll = 0; poll < 5; ++poll) {
    ASSERT_EQ(statusOf(items), LoginItemStatus::notRegistered);
  }
  EXPECT_EQ(registered(items), std::nullopt);
  EXPECT_EQ(statusOf(items), LoginItemStatus::enabled);
  EXPECT_THAT(bus_.managerCallers(), SizeIs(1));
  EXPECT_THAT(bus_.managerSubscribers(), SizeIs(1));
}

// A session bus on which no service manager runs, as in a plain container.
TEST(SystemdLoginItemsWithoutManagerTest, ABusWithoutSystemdGivesTheBusError) {
  PrivateSessionBus bus;
  if (bus.unavailable()) {
    GTEST_SKIP() << *bus.unavailable();
  }
  TemporaryFolder folder;
  linux_backend::SystemdLoginItems items(folder.path(), units);

  EXPECT_EQ(statusOf(items), LoginItemStatus::notFound);
  const auto error = registered(items);
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, HasSubstr("org.freedesktop.systemd1"));
  EXPECT_TRUE(unregistered(items).has_value());
}

// Where no manager runs, polling must not ask the bus to start one every few seconds;
// the bus says when one arrives.
TEST(SystemdLoginItemsWithoutManagerTest, PollingNeverAsksTheBusToStartAManager) {
  TemporaryFolder folder;
  const std::filesystem::path activations = folder.path() / "activations.log";
  PrivateSessionBus bus(activations);
  if (bus.unavailable()) {
    GTEST_SKIP() << *bus.unavailable();
  }
  linux_backend::SystemdLoginItems items(folder.path(), units);

  for (int poll = 0; poll < 20; ++poll) {
    ASSERT_EQ(statusOf(items), LoginItemStatus::notFound);
  }
  EXPECT_FALSE(std::filesystem::exists(activations));

  ASSERT_EQ(bus.startFakeManager(), std::nullopt);
  bus.setUnitFileState(units.socket, "enabled");
  EXPECT_EQ(pollUntil(items, LoginItemStatus::enabled), LoginItemStatus::enabled);
  EXPECT_THAT(bus.managerCallers(), SizeIs(1));

  // The switch, unlike a poll, may have the manager started; the log does count that.
  bus.stopFakeManager();
  EXPECT_TRUE(registered(items).has_value());
  EXPECT_TRUE(std::filesystem::exists(activations));
}

TEST(SystemdLoginItemsWithoutManagerTest, NoBusAtAllGivesTheConnectionError) {
  TemporaryFolder runtime;  // an empty runtime folder: no "bus" socket in it
  ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
  linux_backend::SystemdLoginItems items(runtime.path(), units);

  EXPECT_EQ(statusOf(items), LoginItemStatus::notFound);
  const auto registerError = registered(items);
  ASSERT_TRUE(registerError.has_value());
  EXPECT_THAT(*registerError, StartsWith("Failed to connect to the user's service manager: "));
  EXPECT_GT(registerError->size(),
            std::string_view("Failed to connect to the user's service manager: ").size());
  EXPECT_EQ(unregistered(items), registerError);
}

}  // namespace
}  // namespace vantorel::app
