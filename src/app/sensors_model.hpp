#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/login_item_service.hpp"
#include "app/main_executor.hpp"
#include "app/observers.hpp"
#include "app/user_defaults.hpp"
#include "sensors/mac_sensors.hpp"

namespace vantorel::app {

// Name under which the agent is registered as a login item. On Linux it stands for the
// agent's systemd user units (com.dostrevel.vantorel.sensors.agent.socket/.service).
inline constexpr std::string_view agentPlistName = "com.dostrevel.vantorel.sensors.agent.plist";

// Defaults key of the user's choice to keep the agent off.
inline constexpr std::string_view agentOptedOutKey = "sensors.agentOptedOut";

// Pause between the end of one sensor reading and the start of the next.
inline constexpr std::chrono::milliseconds pollingInterval{5000};

// The observable fields of the model, as named in change notifications.
enum class ModelField { latest, agentStatus, agentError, agentSwitchPending };

// Everything the model talks to. The application uses SensorsModel::create(executor),
// which fills this from the machine; tests pass doubles.
struct SensorsModelServices {
  // The main loop: every field change and every callback happens on its thread. It must
  // outlive the model and every read the model started.
  MainExecutor* mainExecutor = nullptr;
  // Where the reads run; never the main thread.
  std::shared_ptr<SerialExecutor> readerExecutor;
  // Takes one snapshot stamped with the given time. Runs on readerExecutor only.
  std::function<sensors::MacSensors(std::chrono::system_clock::time_point)> readSnapshot;
  // Wall-clock time handed to each reading.
  std::function<std::chrono::system_clock::time_point()> now;
  // Keeps each reading taken; called on readerExecutor, it must hand the writing to a
  // thread of its own and return at once. May be empty: nothing is kept.
  std::function<void(const sensors::MacSensors&)> recordReading;
  std::shared_ptr<LoginItemService> loginItems;
  std::shared_ptr<UserDefaults> defaults;
  // The program's bundle path and the user's home, for isInstalledInApplications.
  std::string bundlePath;
  std::string homeDirectory;
};

// The state behind the window: the newest sensor snapshot, the login-item agent's status
// and the text of the last failed registration. One per run, shared with the window.
// Every member is called on the main executor's thread.
class SensorsModel : public std::enable_shared_from_this<SensorsModel> {
 public:
  // The model of the running application: a SensorReader over the machine's sysfs, read
  // on a background thread, every reading kept in the user's history; the agent's systemd
  // user units from the main bundle; the defaults file under the user's config folder.
  static std::shared_ptr<SensorsModel> create(MainExecutor& mainExecutor);

  // A model over the given services; asks for the agent's status at once (the answer
  // arrives later, on the main thread).
  static std::shared_ptr<SensorsModel> create(SensorsModelServices services);

  SensorsModel(const SensorsModel&) = delete;
  SensorsModel& operator=(const SensorsModel&) = delete;
  ~SensorsModel();

  // Newest snapshot; absent until the first reading has finished.
  const std::optional<sensors::MacSensors>& latest() const { return latest_; }
  // Status last reported by the login-item service; notFound until its first answer.
  LoginItemStatus agentStatus() const { return agentStatus_; }
  // The state the last switch action asked for, while the service has not yet answered
  // it (and the status asked for after it); absent when no switch action is under way.
  std::optional<bool> agentSwitchPending() const { return switchPending_; }
  // Whether a register or unregister (the launch's or the switch's) awaits its answer.
  bool agentChangeUnderWay() const { return changesUnderWay_ > 0; }
  // Description of the last failed register or unregister; absent when there is none.
  const std::optional<std::string>& agentError() const { return agentError_; }

  // Calls `observer` after a field took a value different from the one it had. Storing an
  // equal value notifies nobody.
  Subscription subscribe(std::function<void(const ModelField&)> observer);

  // At launch: registers the agent when the program is installed, the user has not
  // switched the agent off, and the agent is not registered (status 0 or 3). A failure
  // is kept in agentError, unless a switch action came meanwhile. Refreshes the status
  // in every case. Returns at once; the steps follow as the service answers.
  void registerAgentOnLaunch();

  // The agent switch: clears agentError, registers (on) or unregisters (off), and on
  // success stores the opt-out flag as !enabled; on failure keeps the error text and
  // leaves the flag alone. Refreshes the status in every case. Returns at once; while the
  // answer is awaited agentSwitchPending holds `enabled`. Actions are carried out in the
  // order made; the error shown is the last action's.
  void setAgentEnabled(bool enabled);

  // Asks the login-item service for the agent's status; the answer is stored when it
  // arrives.
  void refreshAgentStatus();

  // Starts the polling job: a reading at once, then another 5 s after each reading ends,
  // each followed by refreshAgentStatus. The job refers to the model weakly and ends once
  // the model is gone. A second call starts nothing.
  void startPolling();

  // Whether the program runs from one of the folders software is installed into.
  bool isInstalledInApplications() const;

 private:
  struct PollingJob;

  explicit SensorsModel(SensorsModelServices services);

  static void runPass(const std::weak_ptr<SensorsModel>& weakModel,
                      const std::shared_ptr<PollingJob>& job);
  // Asks for the status and runs `then` (on the live model) once it is stored.
  void refreshAgentStatus(std::function<void(SensorsModel&)> then);
  void finishSwitchAction(std::uint64_t action);
  void setLatest(sensors::MacSensors snapshot);
  void setAgentStatus(LoginItemStatus status);
  void setAgentError(std::optional<std::string> error);

  SensorsModelServices services_;
  std::optional<sensors::MacSensors> latest_;
  LoginItemStatus agentStatus_ = LoginItemStatus::notFound;
  std::optional<std::string> agentError_;
  std::optional<bool> switchPending_;
  // Counts switch actions; an answer belongs to the newest action when its number is
  // this one.
  std::uint64_t switchActions_ = 0;
  int changesUnderWay_ = 0;
  std::shared_ptr<PollingJob> task_;
  ObserverList<ModelField> observers_;
};

}  // namespace vantorel::app
