#include "app/sensors_model.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

#include "app/agent_units.hpp"
#include "app/linux/key_file_defaults.hpp"
#include "app/linux/systemd_login_items.hpp"
#include "app/serial_worker.hpp"
#include "bundle/bundle.hpp"
#include "history/linux/user_history.hpp"
#include "sensors/sensor_reader.hpp"

namespace vantorel::app {

// The polling job's handle. Nothing cancels the job today; the flag is checked at the top
// of every pass so that stopping it is a one-line change.
struct SensorsModel::PollingJob {
  bool cancelled = false;
};

namespace {

// What the polling job reads with and keeps its readings in. Both are made on the reader's
// thread at its first pass and used only there: discovering the machine's sensors and
// starting the history's writer are then no part of the window's start.
struct ReadingParts {
  std::unique_ptr<sensors::SensorReader> reader;
  // Goes with the last copy of the functions that hold the parts, which may still hand it
  // a reading, and stores what is queued as it goes.
  std::unique_ptr<history::HistoryRecorder> recorder;
};

}  // namespace

std::shared_ptr<SensorsModel> SensorsModel::create(MainExecutor& mainExecutor) {
  const bundle::Bundle& ownBundle = bundle::mainBundle();
  SensorsModelServices services;
  services.mainExecutor = &mainExecutor;
  services.readerExecutor = std::make_shared<SerialWorker>();
  auto parts = std::make_shared<ReadingParts>();
  services.readSnapshot = [parts](std::chrono::system_clock::time_point date) {
    if (!parts->reader) {
      parts->reader = std::make_unique<sensors::SensorReader>();
    }
    return parts->reader->readSnapshot(date);
  };
  services.now = [] { return std::chrono::system_clock::now(); };
  services.recordReading = [parts](const sensors::MacSensors& snapshot) {
    if (!parts->recorder) {
      parts->recorder = history::linux_backend::userHistoryRecorder("vantorel-sensors");
    }
    parts->recorder->record(snapshot);
  };
  services.loginItems = std::make_shared<linux_backend::SystemdLoginItems>(
      agentUnitFolders(ownBundle.bundlePath()), agentUnitsForPlist(agentPlistName));
  services.defaults = std::make_shared<linux_backend::KeyFileDefaults>(defaultsFilePath());
  services.bundlePath = ownBundle.bundlePath().string();
  services.homeDirectory = bundle::homeDirectory();
  return create(std::move(services));
}

std::shared_ptr<SensorsModel> SensorsModel::create(SensorsModelServices services) {
  if (services.mainExecutor == nullptr || !services.readerExecutor || !services.readSnapshot ||
      !services.now || !services.loginItems || !services.defaults) {
    throw std::invalid_argument("SensorsModel needs every one of its services");
  }
  std::shared_ptr<SensorsModel> model(new SensorsModel(std::move(services)));
  model->refreshAgentStatus();
  return model;
}

SensorsModel::SensorsModel(SensorsModelServices services) : services_(std::move(services)) {}

// Work still queued holds the model only weakly; the reader executor, when the model owns
// it alone, finishes its running read here and drops the rest. Answers of the login-item
// service still owed find the model gone and do nothing.
SensorsModel::~SensorsModel() = default;

Subscription SensorsModel::subscribe(std::function<void(const ModelField&)> observer) {
  return observers_.subscribe(std::move(observer));
}

bool SensorsModel::isInstalledInApplications() const {
  return bundle::isInstalledInApplications(services_.bundlePath, services_.homeDirectory);
}

void SensorsModel::registerAgentOnLaunch() {
  if (!isInstalledInApplications() || services_.defaults->boolForKey(agentOptedOutKey)) {
    refreshAgentStatus();
    return;
  }
  const std::uint64_t actionsBefore = switchActions_;
  services_.loginItems->status(
      [weakModel = weak_from_this(), actionsBefore](LoginItemStatus status) {
        const std::shared_ptr<SensorsModel> model = weakModel.lock();
        if (!model) {
          return;
        }
        // A flip of the switch meanwhile is the user's decision, which the launch does not
        // override with a registration queued behind it.
        const bool due =
            status == LoginItemStatus::notRegistered || status == LoginItemStatus::notFound;
        if (!due || model->switchActions_ != actionsBefore) {
          model->setAgentStatus(status);
          return;
        }
        ++model->changesUnderWay_;
        model->services_.loginItems->registerAgent(
            [weakModel, actionsBefore](std::optional<std::string> error) {
              const std::shared_ptr<SensorsModel> current = weakModel.lock();
              if (!current) {
                return;
              }
              --current->changesUnderWay_;
              if (error && current->switchActions_ == actionsBefore) {
                current->setAgentError(std::move(error));
              }
              current->refreshAgentStatus();
            });
      });
}

void SensorsModel::setAgentEnabled(bool enabled) {
  setAgentError(std::nullopt);
  const std::uint64_t action = ++switchActions_;
  if (switchPending_ != enabled) {
    switchPending_ = enabled;
    observers_.notify(ModelField::agentSwitchPending);
  }
  auto answered = [weakModel = weak_from_this(), defaults = services_.defaults, enabled,
                   action](std::optional<std::string> error) {
    if (!error) {
      // The switch worked: the user's choice is kept even when the window is gone by
      // now. A choice that cannot be saved would be undone silently at the next launch,
      // so that failure is shown like any other.
      error = defaults->setBool(agentOptedOutKey, !enabled);
    }
    const std::shared_ptr<SensorsModel> model = weakModel.lock();
    if (!model) {
      return;
    }
    --model->changesUnderWay_;
    // Only the newest action's failure is shown: an older one's text would sit under a
    // switch that the newer action has already decided.
    if (error && action == model->switchActions_) {
      model->setAgentError(std::move(error));
    }
    model->refreshAgentStatus(
        [action](SensorsModel& current) { current.finishSwitchAction(action); });
  };
  ++changesUnderWay_;
  if (enabled) {
    services_.loginItems->registerAgent(std::move(answered));
  } else {
    services_.loginItems->unregisterAgent(std::move(answered));
  }
}

void SensorsModel::finishSwitchAction(std::uint64_t action) {
  if (action != switchActions_ || !switchPending_) {
    return;
  }
  switchPending_.reset();
  observers_.notify(ModelField::agentSwitchPending);
}

void SensorsModel::refreshAgentStatus() {
  refreshAgentStatus({});
}

void SensorsModel::refreshAgentStatus(std::function<void(SensorsModel&)> then) {
  services_.loginItems->status(
      [weakModel = weak_from_this(), then = std::move(then)](LoginItemStatus status) {
        const std::shared_ptr<SensorsModel> model = weakModel.lock();
        if (!model) {
          return;
        }
        model->setAgentStatus(status);
        if (then) {
          then(*model);
        }
      });
}

void SensorsModel::startPolling() {
  if (task_) {
    return;
  }
  task_ = std::make_shared<PollingJob>();
  runPass(weak_from_this(), task_);
}

void SensorsModel::runPass(const std::weak_ptr<SensorsModel>& weakModel,
                           const std::shared_ptr<PollingJob>& job) {
  if (job->cancelled) {
    return;
  }
  const std::shared_ptr<SensorsModel> model = weakModel.lock();
  if (!model) {
    return;
  }
  const auto date = model->services_.now();
  MainExecutor* main = model->services_.mainExecutor;
  // The background side holds the read function (and through it the reader) but never
  // the model, so the model is always released on the main thread.
  model->services_.readerExecutor->submit([read = model->services_.readSnapshot,
                                           record = model->services_.recordReading, date, main,
                                           weakModel, job] {
    sensors::MacSensors snapshot = read(date);
    if (record) {
      record(snapshot);
    }
    main->post([snapshot = std::move(snapshot), weakModel, job]() mutable {
      const std::shared_ptr<SensorsModel> current = weakModel.lock();
      if (!current) {
        return;
      }
      current->setLatest(std::move(snapshot));
      current->refreshAgentStatus();
      current->services_.mainExecutor->postAfter(pollingInterval,
                                                 [weakModel, job] { runPass(weakModel, job); });
    });
  });
}

void SensorsModel::setLatest(sensors::MacSensors snapshot) {
  if (latest_ && *latest_ == snapshot) {
    return;
  }
  latest_ = std::move(snapshot);
  observers_.notify(ModelField::latest);
}

void SensorsModel::setAgentStatus(LoginItemStatus status) {
  if (status == agentStatus_) {
    return;
  }
  agentStatus_ = status;
  observers_.notify(ModelField::agentStatus);
}

void SensorsModel::setAgentError(std::optional<std::string> error) {
  if (error == agentError_) {
    return;
  }
  agentError_ = std::move(error);
  observers_.notify(ModelField::agentError);
}

}  // namespace vantorel::app
