#include "app/sensors_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "app/agent_units.hpp"
#include "app/linux/key_file_defaults.hpp"
#include "app/linux/systemd_login_items.hpp"
#include "app/manual_main_executor.hpp"
#include "app/serial_worker.hpp"
#include "fake_login_items.hpp"
#include "history/history_database.hpp"
#include "history/history_recorder.hpp"
#include "history/linux/private_store_files.hpp"
#include "temporary_folder.hpp"

namespace vantorel::app {
namespace {

using ::testing::ElementsAre;
using testing::FakeLoginItems;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using vantorel::testing::ScopedEnvironment;
using vantorel::testing::TemporaryFolder;
using namespace std::chrono_literals;

constexpr const char* home = "/home/ada";

// Background work that runs only when the test says so, on the test's thread.
class ManualSerialExecutor final : public SerialExecutor {
 public:
  void submit(std::function<void()> work) override { queue.push_back(std::move(work)); }
  std::size_t runAll() {
    std::size_t count = 0;
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
      ++count;
    }
    return count;
  }
  std::deque<std::function<void()>> queue;
};

// Counts reads of the defaults, so that a test can tell that a flag was not consulted.
class CountingDefaults final : public UserDefaults {
 public:
  explicit CountingDefaults(std::filesystem::path file) : inner_(std::move(file)) {}
  bool boolForKey(std::string_view key) override {
    ++reads;
    return inner_.boolForKey(key);
  }
  std::optional<std::string> setBool(std::string_view key, bool value) override {
    ++writes;
    return inner_.setBool(key, value);
  }
  std::optional<std::string> stringForKey(std::string_view key) override {
    ++reads;
    return inner_.stringForKey(key);
  }
  std::optional<std::string> setString(std::string_view key, std::string_view value) override {
    ++writes;
    return inner_.setString(key, value);
  }
  int reads = 0;
  int writes = 0;

 private:
  linux_backend::KeyFileDefaults inner_;
};

// A model over fakes, a temporary home and a fake clock. The reader stamps each snapshot
// with the date it was given and reports fans `fans`.
struct Harness {
  explicit Harness(std::string bundlePath = "/usr")
      : defaultsFile(homeFolder.path() / ".config/vantorel-sensors/defaults.ini"),
        loginItems(std::make_shared<FakeLoginItems>()),
        defaults(std::make_shared<CountingDefaults>(defaultsFile)),
        background(std::make_shared<ManualSerialExecutor>()),
        bundle(std::move(bundlePath)) {}

  // A model whose first status question has been answered, as it is by the time the
  // window is used; `answered` false leaves that answer waiting.
  std::shared_ptr<SensorsModel> makeModel(bool answered = true) {
    SensorsModelServices services;
    services.mainExecutor = &main;
    services.readerExecutor = background;
    services.readSnapshot = [this](std::chrono::system_clock::time_point date) {
      readDates.push_back(date);
      sensors::MacSensors snapshot;
      snapshot.date = date;
      snapshot.fanRPM = fans;
      return snapshot;
    };
    services.now = [this] { return clock; };
    services.loginItems = loginItems;
    services.defaults = defaults;
    services.bundlePath = bundle;
    services.homeDirectory = home;
    auto model = SensorsModel::create(std::move(services));
    if (answered) {
      loginItems->answerAll();
    }
    subscription = model->subscribe([this](const ModelField& field) { changes.push_back(field); });
    return model;
  }

  void writeOptOut(bool value) const {
    ASSERT_EQ(linux_backend::KeyFileDefaults(defaultsFile).setBool(agentOptedOutKey, value),
              std::nullopt);
  }
  // The stored flag; absent when it was never written.
  std::optional<bool> storedOptOut() const {
    if (!std::filesystem::exists(defaultsFile)) {
      return std::nullopt;
    }
    return linux_backend::KeyFileDefaults(defaultsFile).boolForKey(agentOptedOutKey);
  }

  TemporaryFolder homeFolder;
  std::filesystem::path defaultsFile;
  ManualMainExecutor main;
  std::shared_ptr<FakeLoginItems> loginItems;
  std::shared_ptr<CountingDefaults> defaults;
  std::shared_ptr<ManualSerialExecutor> background;
  std::string bundle;
  std::chrono::system_clock::time_point clock{std::chrono::seconds(1'700'000'000)};
  std::vector<std::int64_t> fans{1200};
  std::vector<std::chrono::system_clock::time_point> readDates;
  std::vector<ModelField> changes;
  Subscription subscription;
};

// The status is asked for at once and arrives later: until then the agent shows as not
// found, and its arrival is announced like any change.
TEST(SensorsModelTest, ConstructionAsksForTheStatusAndHasNoSnapshotOrError) {
  Harness h;
  h.loginItems->current = LoginItemStatus::requiresApproval;
  auto model = h.makeModel(false);
  EXPECT_THAT(h.loginItems->calls, ElementsAre("status"));
  EXPECT_EQ(model->agentStatus(), LoginItemStatus::notFound);

  h.loginItems->answerAll();

  EXPECT_EQ(model->agentStatus(), LoginItemStatus::requiresApproval);
  EXPECT_THAT(h.changes, ElementsAre(ModelField::agentStatus));
  EXPECT_EQ(model->latest(), std::nullopt);
  EXPECT_EQ(model->agentError(), std::nullopt);
  EXPECT_EQ(model->agentSwitchPending(), std::nullopt);
}

TEST(SensorsModelTest, RegisterAgentOnLaunch) {
  const struct Case {
    const char* name;
    std::string bundle;
    std::optional<bool> optedOut;  // absent: no defaults file at all
    LoginItemStatus status;
    std::optional<std::string> registerError;
    bool registers;
    bool readsFlag;
    std::optional<std::string> error;
    LoginItemStatus statusAfter;
  } cases[] = {
      {"first launch from /usr",
       "/usr",
       {},
       LoginItemStatus::notRegistered,
       {},
       true,
       true,
       {},
       LoginItemStatus::enabled},
      {"not found counts as not registered",
       "/opt/vantorel",
       {},
       LoginItemStatus::notFound,
       {},
       true,
       true,
       {},
       LoginItemStatus::enabled},
      {"the home's .local prefix counts as installed",
       "/home/ada/.local",
       false,
       LoginItemStatus::notRegistered,
       {},
       true,
       true,
       {},
       LoginItemStatus::enabled},
      {"a downloads folder is not installed",
       "/home/ada/Downloads/vantorel",
       {},
       LoginItemStatus::notRegistered,
       {},
       false,
       false,
       {},
       LoginItemStatus::notRegistered},
      {"a build tree is not installed",
       "/work/vantorel/build",
       false,
       LoginItemStatus::notFound,
       {},
       false,
       false,
       {},
       LoginItemStatus::notFound},
      {"the user switched the agent off",
       "/usr",
       true,
       LoginItemStatus::notRegistered,
       {},
       false,
       true,
       {},
       LoginItemStatus::notRegistered},
      {"already enabled",
       "/usr",
       {},
       LoginItemStatus::enabled,
       {},
       false,
       true,
       {},
       LoginItemStatus::enabled},
      {"waiting for approval",
       "/usr",
       {},
       LoginItemStatus::requiresApproval,
       {},
       false,
       true,
       {},
       LoginItemStatus::requiresApproval},
      {"an unknown status is left alone",
       "/usr",
       {},
       static_cast<LoginItemStatus>(7),
       {},
       false,
       true,
       {},
       static_cast<LoginItemStatus>(7)},
      {"a failed registration keeps the text",
       "/usr",
       {},
       LoginItemStatus::notRegistered,
       "Unit file missing",
       true,
       true,
       "Unit file missing",
       LoginItemStatus::notRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.bundle);
    if (c.optedOut) {
      h.writeOptOut(*c.optedOut);
    }
    h.loginItems->current = c.status;
    h.loginItems->statusAfterRegister = LoginItemStatus::enabled;
    h.loginItems->registerError = c.registerError;
    auto model = h.makeModel();

    model->registerAgentOnLaunch();
    h.loginItems->answerOne();  // the status the launch decides on
    EXPECT_EQ(model->agentChangeUnderWay(), c.registers);
    h.loginItems->answerAll();

    EXPECT_FALSE(model->agentChangeUnderWay());
    EXPECT_EQ(h.loginItems->count("register"), c.registers ? 1 : 0);
    EXPECT_EQ(h.loginItems->count("unregister"), 0);
    EXPECT_EQ(h.defaults->reads > 0, c.readsFlag);
    EXPECT_EQ(model->agentError(), c.error);
    EXPECT_EQ(model->agentStatus(), c.statusAfter);
    // The status is asked for again after the attempt, whatever happened.
    EXPECT_EQ(h.loginItems->calls.back(), "status");
    // An automatic registration never records a choice of the user's.
    EXPECT_EQ(h.defaults->writes, 0);
    EXPECT_EQ(h.storedOptOut(), c.optedOut);
  }
}

TEST(SensorsModelTest, LaunchRegistrationShowsWhateverTheServiceReportsAfterwards) {
  Harness h;
  h.loginItems->statusAfterRegister = LoginItemStatus::requiresApproval;
  auto model = h.makeModel();
  model->registerAgentOnLaunch();
  h.loginItems->answerAll();
  EXPECT_EQ(model->agentStatus(), LoginItemStatus::requiresApproval);
  EXPECT_THAT(h.changes, ElementsAre(ModelField::agentStatus));
}

TEST(SensorsModelTest, SetAgentEnabled) {
  const struct Case {
    const char* name;
    bool wanted;
    std::optional<bool> flagBefore;
    bool earlierFailure;  // an earlier switch action failed and left its text
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;
    std::optional<bool> flagAfter;
    std::optional<std::string> error;
    LoginItemStatus statusAfter;
  } cases[] = {
      {"on succeeds", true, true, false, {}, {}, false, {}, LoginItemStatus::enabled},
      {"off succeeds", false, {}, false, {}, {}, true, {}, LoginItemStatus::notRegistered},
      {"on clears an earlier failure", true, {}, true, {}, {}, false, {}, LoginItemStatus::enabled},
      {"on fails",
       true,
       true,
       false,
       "Access denied",
       {},
       true,
       "Access denied",
       LoginItemStatus::notRegistered},
      {"off fails",
       false,
       false,
       false,
       {},
       "Job failed",
       false,
       "Job failed",
       LoginItemStatus::enabled},
      {"off fails without a flag",
       false,
       {},
       true,
       {},
       "Job failed",
       std::nullopt,
       "Job failed",
       LoginItemStatus::enabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("/home/ada/Downloads");  // the switch works from anywhere
    if (c.flagBefore) {
      h.writeOptOut(*c.flagBefore);
    }
    h.loginItems->current = c.wanted ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
    auto model = h.makeModel();
    if (c.earlierFailure) {
      // A failed attempt the other way leaves its text and no flag behind.
      h.loginItems->registerError = h.loginItems->unregisterError = "earlier failure";
      model->setAgentEnabled(!c.wanted);
      h.loginItems->answerAll();
      ASSERT_EQ(model->agentError(), "earlier failure");
      h.loginItems->calls.clear();
    }
    h.loginItems->registerError = c.registerError;
    h.loginItems->unregisterError = c.unregisterError;

    model->setAgentEnabled(c.wanted);
    // Until the service answers, the switch stays where the user put it.
    EXPECT_EQ(model->agentSwitchPending(), c.wanted);
    EXPECT_EQ(model->agentError(), std::nullopt);
    h.loginItems->answerAll();

    EXPECT_EQ(model->agentSwitchPending(), std::nullopt);
    EXPECT_EQ(h.loginItems->count(c.wanted ? "register" : "unregister"), 1);
    EXPECT_EQ(h.loginItems->count(c.wanted ? "unregister" : "register"), 0);
    EXPECT_EQ(h.loginItems->calls.back(), "status");
    EXPECT_EQ(h.storedOptOut(), c.flagAfter);
    EXPECT_EQ(model->agentError(), c.error);
    EXPECT_EQ(model->agentStatus(), c.statusAfter);
  }
}

// The user sees the old text go before the new attempt, even when the same text comes
// back.
TEST(SensorsModelTest, EachSwitchActionClearsTheErrorBeforeTrying) {
  Harness h;
  h.loginItems->registerError = "Access denied";
  auto model = h.makeModel();
  model->setAgentEnabled(true);
  h.loginItems->answerAll();
  ASSERT_EQ(model->agentError(), "Access denied");
  std::vector<std::optional<std::string>> seen;
  auto watch = model->subscribe([&](const ModelField& field) {
    if (field == ModelField::agentError) {
      seen.push_back(model->agentError());
    }
  });

  model->setAgentEnabled(true);
  h.loginItems->answerAll();

  EXPECT_THAT(seen, ElementsAre(std::nullopt, std::optional<std::string>("Access denied")));
}

// A choice that cannot be saved would silently come undone at the next launch.
TEST(SensorsModelTest, AFlagThatCannotBeSavedIsReported) {
  Harness h;
  h.homeFolder.write(".config/vantorel-sensors", "a file where the folder should be");
  h.loginItems->current = LoginItemStatus::enabled;
  auto model = h.makeModel();

  model->setAgentEnabled(false);
  h.loginItems->answerAll();

  EXPECT_EQ(h.loginItems->count("unregister"), 1);
  ASSERT_TRUE(model->agentError().has_value());
  EXPECT_THAT(*model->agentError(), StartsWith("Cannot create "));
  EXPECT_EQ(model->agentStatus(), LoginItemStatus::notRegistered);
}

TEST(SensorsModelTest, OptOutPersistsAcrossRuns) {
  Harness h;
  h.loginItems->current = LoginItemStatus::enabled;
  h.makeModel()->setAgentEnabled(false);
  // Answered after that run's model is gone: the choice is kept all the same.
  h.loginItems->answerAll();
  ASSERT_EQ(h.storedOptOut(), true);

  // Next run from the same install: the agent stays off.
  auto next = h.makeModel();
  next->registerAgentOnLaunch();
  h.loginItems->answerAll();
  EXPECT_EQ(h.loginItems->count("register"), 0);

  next->setAgentEnabled(true);
  h.loginItems->answerAll();
  EXPECT_EQ(h.storedOptOut(), false);
  auto third = h.makeModel();
  h.loginItems->current = LoginItemStatus::notRegistered;
  third->registerAgentOnLaunch();
  h.loginItems->answerAll();
  EXPECT_EQ(h.loginItems->count("register"), 2);
}

TEST(SensorsModelTest, FieldsNotifyOnlyOnChange) {
  Harness h;
  auto model = h.makeModel();
  model->refreshAgentStatus();
  h.loginItems->answerAll();
  EXPECT_THAT(h.changes, IsEmpty());

  h.loginItems->current = LoginItemStatus::enabled;
  model->refreshAgentStatus();
  model->refreshAgentStatus();
  h.loginItems->answerAll();
  EXPECT_THAT(h.changes, ElementsAre(ModelField::agentStatus));

  h.subscription.reset();
  h.loginItems->current = LoginItemStatus::notFound;
  model->refreshAgentStatus();
  h.loginItems->answerAll();
  EXPECT_THAT(h.changes, ElementsAre(ModelField::agentStatus));
}

TEST(SensorsModelTest, PollingReadsAtOnceThenFiveSecondsAfterEachRead) {
  Harness h;
  auto model = h.makeModel();
  model->startPolling();

  // The first read is on its way before any time has passed, and not on the main thread.
  ASSERT_EQ(h.background->queue.size(), 1u);
  EXPECT_EQ(model->latest(), std::nullopt);
  EXPECT_EQ(h.background->runAll(), 1u);
  EXPECT_EQ(model->latest(), std::nullopt);  // not stored until the main thread takes it
  EXPECT_EQ(h.main.runPending(), 1u);
  ASSERT_TRUE(model->latest().has_value());
  EXPECT_EQ(model->latest()->date, h.clock);
  EXPECT_THAT(model->latest()->fanRPM, ElementsAre(1200));
  EXPECT_EQ(h.main.nextDue(), 5000ms);

  // Nothing until the pause is over.
  h.clock += 10s;
  h.main.advance(4999ms);
  EXPECT_TRUE(h.background->queue.empty());
  h.main.advance(1ms);
  ASSERT_EQ(h.background->queue.size(), 1u);

  // The next pause starts when the reading is back, however long it took.
  h.main.advance(7000ms);
  EXPECT_EQ(h.main.nextDue(), std::nullopt);
  h.background->runAll();
  h.main.runPending();
  EXPECT_EQ(model->latest()->date, h.clock);
  EXPECT_EQ(h.main.nextDue(), 12000ms + 5000ms);
  EXPECT_EQ(h.readDates.size(), 2u);
  EXPECT_THAT(h.changes, ElementsAre(ModelField::latest, ModelField::latest));
}

TEST(SensorsModelTest, ASecondStartPollingStartsNothing) {
  Harness h;
  auto model = h.makeModel();
  model->startPolling();
  model->startPolling();
  EXPECT_EQ(h.background->queue.size(), 1u);
  h.background->runAll();
  h.main.runPending();
  model->startPolling();
  EXPECT_TRUE(h.background->queue.empty());
  EXPECT_EQ(h.main.scheduledCount(), 1u);
}

TEST(SensorsModelTest, APassThatChangesNothingNotifiesNobody) {
  Harness h;  // the fake clock stands still, so every reading is the same
  auto model = h.makeModel();
  model->startPolling();
  h.background->runAll();
  h.main.runPending();
  ASSERT_THAT(h.changes, ElementsAre(ModelField::latest));

  h.main.advance(pollingInterval);
  h.background->runAll();
  h.main.runPending();
  EXPECT_EQ(h.readDates.size(), 2u);
  EXPECT_THAT(h.changes, ElementsAre(ModelField::latest));
}

TEST(SensorsModelTest, EachPassPicksUpAStatusChangedElsewhere) {
  Harness h;
  auto model = h.makeModel();
  model->startPolling();
  h.background->runAll();
  h.main.runPending();

  h.loginItems->current = LoginItemStatus::enabled;  // approved in the settings
  h.main.advance(pollingInterval);
  h.background->runAll();
  h.main.runPending();
  h.loginItems->answerAll();

  EXPECT_EQ(model->agentStatus(), LoginItemStatus::enabled);
}

TEST(SensorsModelTest, PollingEndsOnceTheModelIsGone) {
  Harness h;
  auto model = h.makeModel();
  model->startPolling();
  h.background->runAll();  // a reading is on its way back when the model goes
  model.reset();
  EXPECT_EQ(h.main.runPending(), 1u);
  EXPECT_EQ(h.main.nextDue(), std::nullopt);
  h.main.advance(pollingInterval * 3);
  EXPECT_TRUE(h.background->queue.empty());
  EXPECT_EQ(h.readDates.size(), 1u);
}

TEST(SensorsModelTest, ReadsRunOffTheMainThreadAndResultsComeBackToIt) {
  Harness h;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id readThread;
  SensorsModelServices services;
  services.mainExecutor = &h.main;
  services.readerExecutor = std::make_shared<SerialWorker>();
  services.readSnapshot = [&readThread](std::chrono::system_clock::time_point date) {
    readThread = std::this_thread::get_id();
    sensors::MacSensors snapshot;
    snapshot.date = date;
    return snapshot;
  };
  services.now = [] { return std::chrono::system_clock::now(); };
  services.loginItems = h.loginItems;
  services.defaults = h.defaults;
  // Every reading goes to a real recorder of a history file, handed over off the main
  // thread.
  TemporaryFolder state;
  const auto historyFile = state.path() / "history.sqlite3";
  std::thread::id recordThread;
  auto recorder = std::make_shared<history::HistoryRecorder>(
      std::make_unique<history::HistoryStore>(history::HistoryStore::Settings{
          .file = historyFile,
          .files = std::make_shared<history::linux_backend::PrivateStoreFiles>(),
          .say = {},
          .options = {}}),
      [](std::string_view) {}, [] { return std::chrono::system_clock::now(); });
  services.recordReading = [&recordThread, recorder](const sensors::MacSensors& snapshot) {
    recordThread = std::this_thread::get_id();
    recorder->record(snapshot);
  };
  auto model = SensorsModel::create(std::move(services));
  std::thread::id notifiedOn;
  auto watch =
      model->subscribe([&](const ModelField&) { notifiedOn = std::this_thread::get_id(); });

  model->startPolling();
  for (int i = 0; i < 100 && !model->latest(); ++i) {
    h.main.waitAndRun(100ms);
  }

  ASSERT_TRUE(model->latest().has_value());
  EXPECT_NE(readThread, mainThread);
  EXPECT_EQ(notifiedOn, mainThread);
  EXPECT_EQ(recordThread, readThread);

  recorder->flush();
  auto opened = history::HistoryDatabase::open(historyFile, {.create = false});
  auto& db = *std::get<std::unique_ptr<history::HistoryDatabase>>(opened);
  std::vector<history::HistoryRow> rows;
  ASSERT_FALSE(db.forEachRow(model->latest()->date - 1s, model->latest()->date + 1s,
                             [&rows](const history::HistoryRow& row) { rows.push_back(row); }));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].date, std::chrono::floor<std::chrono::seconds>(model->latest()->date));
}

// Runs what the thread's main context has ready (the real service answers there) until
// nothing is left.
void runMainContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// No user bus here (the state of a plain container or a session without systemd): the
// model keeps going and the user sees why the switch does nothing.
TEST(SensorsModelTest, WithoutAUserManagerTheModelKeepsWorking) {
  Harness h;
  TemporaryFolder runtime;
  ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
  SensorsModelServices services;
  services.mainExecutor = &h.main;
  services.readerExecutor = h.background;
  services.readSnapshot = [](std::chrono::system_clock::time_point date) {
    sensors::MacSensors snapshot;
    snapshot.date = date;
    return snapshot;
  };
  services.now = [] { return std::chrono::system_clock::now(); };
  services.loginItems = std::make_shared<linux_backend::SystemdLoginItems>(
      runtime.path(), agentUnitsForPlist(agentPlistName));
  services.defaults = h.defaults;
  services.bundlePath = "/usr";
  services.homeDirectory = home;
  auto model = SensorsModel::create(std::move(services));
  runMainContext();
  EXPECT_EQ(model->agentStatus(), LoginItemStatus::notFound);

  model->registerAgentOnLaunch();
  runMainContext();
  ASSERT_TRUE(model->agentError().has_value());
  EXPECT_THAT(*model->agentError(), StartsWith("Failed to connect"));

  model->setAgentEnabled(true);
  runMainContext();
  EXPECT_EQ(model->agentSwitchPending(), std::nullopt);
  ASSERT_TRUE(model->agentError().has_value());
  EXPECT_THAT(*model->agentError(), StartsWith("Failed to connect"));
  EXPECT_EQ(h.storedOptOut(), std::nullopt);
  EXPECT_EQ(model->agentStatus(), LoginItemStatus::notFound);

  model->startPolling();
  h.background->runAll();
  h.main.runPending();
  EXPECT_TRUE(model->latest().has_value());
}

// The service answers switch actions in the order they were made. The switch shows the
// newest wanted position until the newest action is answered; the error shown is the
// newest action's; the flag is the last successful action's.
TEST(SensorsModelTest, ASwitchActionMadeWhileAnotherIsPending) {
  const struct Case {
    const char* name;
    std::optional<std::string> firstError;   // switching on
    std::optional<std::string> secondError;  // then off, before the first is answered
    std::optional<std::string> shownError;
    std::optional<bool> flagAfter;
    LoginItemStatus statusAfter;
  } cases[] = {
      {"both succeed", {}, {}, {}, true, LoginItemStatus::notRegistered},
      {"the older one fails", "Access denied", {}, {}, true, LoginItemStatus::notRegistered},
      {"the newer one fails", {}, "Job failed", "Job failed", false, LoginItemStatus::enabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto model = h.makeModel();
    std::vector<std::optional<bool>> shown;
    auto watch = model->subscribe([&](const ModelField& field) {
      if (field == ModelField::agentSwitchPending) {
        shown.push_back(model->agentSwitchPending());
      }
    });
    h.loginItems->registerError = c.firstError;
    model->setAgentEnabled(true);
    h.loginItems->unregisterError = c.secondError;
    model->setAgentEnabled(false);

    EXPECT_TRUE(model->agentChangeUnderWay());
    // The older action's answer leaves the newer one pending, and shows none of its own.
    ASSERT_TRUE(h.loginItems->answerOne());
    EXPECT_TRUE(model->agentChangeUnderWay());
    EXPECT_EQ(model->agentSwitchPending(), false);
    EXPECT_EQ(model->agentError(), std::nullopt);
    h.loginItems->answerAll();

    EXPECT_EQ(h.loginItems->calls,
              (std::vector<std::string>{"status", "register", "unregister", "status", "status"}));
    EXPECT_THAT(shown, ElementsAre(true, false, std::nullopt));
    EXPECT_FALSE(model->agentChangeUnderWay());
    EXPECT_EQ(model->agentError(), c.shownError);
    EXPECT_EQ(h.storedOptOut(), c.flagAfter);
    EXPECT_EQ(model->agentStatus(), c.statusAfter);
  }
}

// The user flips the switch off while the launch still waits for the status: the
// launch must not register the agent behind the user's back.
TEST(SensorsModelTest, AFlipWhileTheLaunchWaitsIsNotUndoneByIt) {
  Harness h;
  auto model = h.makeModel();
  model->registerAgentOnLaunch();
  model->setAgentEnabled(false);

  h.loginItems->answerAll();

  EXPECT_EQ(h.loginItems->count("register"), 0);
  EXPECT_EQ(h.storedOptOut(), true);
  EXPECT_EQ(model->agentStatus(), LoginItemStatus::notRegistered);
}

// Answers that arrive once the window and its model are gone touch nothing.
TEST(SensorsModelTest, AnswersAfterTheModelIsGoneAreHarmless) {
  Harness h("/usr");
  auto model = h.makeModel();
  model->registerAgentOnLaunch();
  model->refreshAgentStatus();
  h.loginItems->answerOne();  // the launch's status: a registration is asked for
  model.reset();

  EXPECT_GT(h.loginItems->answerAll(), 0U);
  EXPECT_EQ(h.loginItems->count("register"), 1);
  EXPECT_EQ(h.loginItems->waiting(), 0U);
}

TEST(SensorsModelTest, CreationWithoutItsServicesIsRefused) {
  EXPECT_THROW(SensorsModel::create(SensorsModelServices{}), std::invalid_argument);
}

}  // namespace
}  // namespace vantorel::app
