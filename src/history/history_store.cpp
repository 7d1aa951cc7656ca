#include "history/history_store.hpp"

#include <string>
#include <utility>

#include "history/retention.hpp"

namespace vantorel::history {

HistoryStore::HistoryStore(Settings settings) : settings_(std::move(settings)) {}

std::variant<HistoryDatabase*, StoreError> HistoryStore::database(Clock::time_point now) {
  // A file removed or replaced under a running program (the user clearing the history)
  // would otherwise take the readings with it: the path is what counts, so it is opened
  // again.
  if (database_ && settings_.files->identity(settings_.file) != openedFile_) {
    database_.reset();
    maintainedMinute_.reset();
  }
  // Two tries: the file as it is, then, when that one was damaged, a new one.
  for (int attempt = 0; !database_ && attempt < 2; ++attempt) {
    if (settings_.options.create) {
      if (auto failure = settings_.files->prepare(settings_.file)) {
        return *failure;
      }
    }
    auto opened = HistoryDatabase::open(settings_.file, settings_.options);
    if (auto* database = std::get_if<std::unique_ptr<HistoryDatabase>>(&opened)) {
      database_ = std::move(*database);
      openedFile_ = settings_.files->identity(settings_.file);
      // A file that passed its check once needs no second check in this process.
      settings_.options.checkIntegrity = false;
      break;
    }
    const StoreError& error = std::get<StoreError>(opened);
    if (error.problem != StoreProblem::damaged || attempt > 0) {
      return error;
    }
    if (auto failure = setAside(error, now)) {
      return *failure;
    }
  }
  return database_.get();
}

std::optional<StoreError> HistoryStore::record(const sensors::MacSensors& snapshot,
                                               Clock::time_point now) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = database(now);
    if (auto* error = std::get_if<StoreError>(&opened)) {
      return *error;
    }
    HistoryDatabase& db = *std::get<HistoryDatabase*>(opened);
    const std::int64_t minute = epochSeconds(now) / minuteLength.count();
    std::optional<StoreError> failure;
    if (!maintainedMinute_ || minute < *maintainedMinute_ ||
        minute - *maintainedMinute_ >= maintenanceInterval.count()) {
      // Folding that cannot be done now (another program holds the lock) waits for the
      // next reading; it never keeps the reading out.
      failure = db.maintain(now);
      if (!failure) {
        maintainedMinute_ = minute;
      }
    }
    if (!failure || failure->problem != StoreProblem::damaged) {
      failure = db.insert(snapshot);
    }
    if (!failure) {
      return std::nullopt;
    }
    if (failure->problem != StoreProblem::damaged || attempt > 0) {
      return failure;
    }
    if (auto setAsideFailure = setAside(*failure, now)) {
      return setAsideFailure;
    }
  }
  return std::nullopt;
}

std::optional<StoreError> HistoryStore::setAside(const StoreError& damage, Clock::time_point now) {
  database_.reset();
  maintainedMinute_.reset();
  auto moved = settings_.files->moveAside(settings_.file, now);
  if (auto* error = std::get_if<StoreError>(&moved)) {
    return StoreError{.problem = StoreProblem::unavailable,
                      .message = damage.message + "; " + error->message};
  }
  if (settings_.say) {
    settings_.say("the history file is damaged (" + damage.message + "); kept as " +
                  std::get<std::filesystem::path>(moved).string() + ", starting a new one");
  }
  return std::nullopt;
}

}  // namespace vantorel::history
