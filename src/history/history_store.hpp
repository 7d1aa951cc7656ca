#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "history/history_database.hpp"
#include "history/store_files.hpp"

namespace vantorel::history {

// Where the lines for the user go (one line each, without its newline).
using Say = std::function<void(std::string_view line)>;

// The user's history file as the recorders use it: made private on first use, looked after
// (folded, old rows dropped) when opened and then every ten minutes, and set aside and started
// afresh when it turns out damaged, so that a damaged file never stops the recording. One thread at
// a time.
class HistoryStore {
 public:
  // Folding a few minutes at a time costs one transaction for all of them; readings stay
  // unfolded this much longer than 48 hours at most.
  static constexpr std::chrono::minutes maintenanceInterval{10};

  struct Settings {
    std::filesystem::path file;
    std::shared_ptr<StoreFiles> files;
    // Told once for each file set aside.
    Say say;
    DatabaseOptions options;
  };

  explicit HistoryStore(Settings settings);

  // Stores one reading taken at about `now`; the error when it cannot be stored.
  std::optional<StoreError> record(const sensors::MacSensors& snapshot, Clock::time_point now);

  // The open database, opened (and on damage, started afresh) when it is not.
  std::variant<HistoryDatabase*, StoreError> database(Clock::time_point now);

 private:
  std::optional<StoreError> setAside(const StoreError& damage, Clock::time_point now);

  Settings settings_;
  std::unique_ptr<HistoryDatabase> database_;
  std::optional<std::int64_t> maintainedMinute_;
  // The file the open database was opened as.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> openedFile_;
};

}  // namespace vantorel::history
