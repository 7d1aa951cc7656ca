// History costs, each beside its floor in the same run:
// - one recorded reading: everything `ctl record` does after the read (make the folder and
//   file private, open, check the layout, look after old rows, insert, close) beside a bare
//   INSERT of the same row into a WAL file opened with the same settings and closed; and
//   the same in a running recorder (the store kept open) beside a prepared INSERT alone,
//   with its share of folding old readings into minutes, and without;
// - `ctl history --since 30d` over a store of a simulated year, as a process, beside the
//   sqlite3 shell running the same two queries into the same kind of output;
// - the store's size after that simulated year (the "store_MB" counter).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/history_database.hpp"
#include "history/history_store.hpp"
#include "history/linux/private_store_files.hpp"
#include "history/retention.hpp"
#include "history/sqlite_statement.hpp"
#include "history/value_coding.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel::history;

fs::path benchFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "vantorel-history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    return fs::path(pattern);
  }();
  return folder;
}

// A laptop's reading: chip, SSD and battery, two fans, values that move.
vantorel::sensors::MacSensors readingAt(Clock::time_point date, std::int64_t step) {
  vantorel::sensors::MacSensors snapshot;
  snapshot.date = date;
  const double wave = std::sin(static_cast<double>(step) / 97.0);
  snapshot.chipCelsius = std::round((55 + 20 * wave) * 10) / 10;
  snapshot.ssdCelsius = std::round((38 + 5 * wave) * 10) / 10;
  snapshot.batteryCelsius = std::round((31 + 3 * wave) * 10) / 10;
  snapshot.fanRPM = {2000 + static_cast<std::int64_t>(900 * wave),
                     1800 + static_cast<std::int64_t>(700 * wave)};
  return snapshot;
}

class Raw {
 public:
  explicit Raw(const fs::path& file) : sql_(*sqliteLibrary()) {
    sql_.sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sql_.sqlite3_busy_timeout(db_, 5000);
    execute(sql_, db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  }
  ~Raw() { sql_.sqlite3_close_v2(db_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  const SqliteLibrary& sql() const { return sql_; }
  sqlite3* db() const { return db_; }

 private:
  const SqliteLibrary& sql_;
  sqlite3* db_ = nullptr;
};

constexpr const char* bareInsert =
    "INSERT OR IGNORE INTO readings(slot, date, chip, ssd, battery, fan_count, fans) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

void insertBare(Statement& insert, const vantorel::sensors::MacSensors& snapshot) {
  const std::string fans = encodeIntegers(snapshot.fanRPM);
  insert.bind(1, slotOf(snapshot.date));
  insert.bind(2, epochSeconds(snapshot.date));
  insert.bind(3, snapshot.chipCelsius);
  insert.bind(4, snapshot.ssdCelsius);
  insert.bind(5, snapshot.batteryCelsius);
  insert.bind(6, static_cast<std::int64_t>(snapshot.fanRPM.size()));
  insert.bindBlob(7, fans);
  if (insert.step() != SQLITE_DONE) {
    std::abort();
  }
  insert.reset();
}

// A store file with the tables and a day of readings, as `record` finds it.
fs::path storeWithADay(const std::string& name, Clock::time_point now) {
  const fs::path file = benchFolder() / name / "history.sqlite3";
  fs::create_directories(file.parent_path());
  auto opened = HistoryDatabase::open(file, {});
  auto& db = *std::get<std::unique_ptr<HistoryDatabase>>(opened);
  std::vector<vantorel::sensors::MacSensors> day;
  for (std::int64_t step = 0; step < 17280; ++step) {
    day.push_back(readingAt(now - std::chrono::hours{24} + slotLength * step, step));
  }
  if (db.insert(day)) {
    std::abort();
  }
  return file;
}

void BM_RecordOneShot(benchmark::State& state) {
  Clock::time_point now = Clock::now();
  const fs::path file = storeWithADay("one-shot", now);
  auto files = std::make_shared<vantorel::history::linux_backend::PrivateStoreFiles>();
  std::int64_t step = 0;
  for (auto _ : state) {
    now += slotLength;
    HistoryStore store({.file = file, .files = files, .say = {}, .options = {}});
    if (store.record(readingAt(now, ++step), now)) {
      state.SkipWithError("record failed");
      break;
    }
  }
}
BENCHMARK(BM_RecordOneShot);

void BM_RecordOneShotFloor(benchmark::State& state) {
  Clock::time_point now = Clock::now();
  const fs::path file = storeWithADay("one-shot-floor", now);
  std::int64_t step = 0;
  for (auto _ : state) {
    now += slotLength;
    Raw raw(file);
    Statement insert(raw.sql(), raw.db(), bareInsert);
    insertBare(insert, readingAt(now, ++step));
  }
}
BENCHMARK(BM_RecordOneShotFloor);

void BM_RecordRunning(benchmark::State& state) {
  Clock::time_point now = Clock::now();
  const fs::path file = storeWithADay("running", now);
  HistoryStore store(
      {.file = file,
       .files = std::make_shared<vantorel::history::linux_backend::PrivateStoreFiles>(),
       .say = {},
       .options = {}});
  std::int64_t step = 0;
  for (auto _ : state) {
    now += slotLength;
    if (store.record(readingAt(now, ++step), now)) {
      state.SkipWithError("record failed");
      break;
    }
  }
}
BENCHMARK(BM_RecordRunning);
// The same over fewer readings than the day the store starts with: nothing gets old enough
// to fold, so this is the insert path alone (the probe and the file check included).
BENCHMARK(BM_RecordRunning)->Name("BM_RecordRunningWithoutFolding")->Iterations(15000);

void BM_RecordRunningFloor(benchmark::State& state) {
  Clock::time_point now = Clock::now();
  const fs::path file = storeWithADay("running-floor", now);
  Raw raw(file);
  Statement insert(raw.sql(), raw.db(), bareInsert);
  std::int64_t step = 0;
  for (auto _ : state) {
    now += slotLength;
    insertBare(insert, readingAt(now, ++step));
  }
}
BENCHMARK(BM_RecordRunningFloor);

// A year of readings every 5 s up to now, fed as the recorders feed it, an hour at a time,
// with the store looked after at the end of each hour.
const fs::path& yearOldStore() {
  static const fs::path file = [] {
    const fs::path path = benchFolder() / "year" / "vantorel-sensors" / "history.sqlite3";
    fs::create_directories(path.parent_path());
    auto opened = HistoryDatabase::open(path, {});
    auto& db = *std::get<std::unique_ptr<HistoryDatabase>>(opened);
    const Clock::time_point end = Clock::now();
    const Clock::time_point start = end - std::chrono::days{365};
    const std::int64_t perHour = 3600 / slotLength.count();
    std::vector<vantorel::sensors::MacSensors> hour;
    std::int64_t step = 0;
    for (Clock::time_point at = start; at < end; at += std::chrono::hours{1}) {
      hour.clear();
      for (std::int64_t slot = 0; slot < perHour && at + slotLength * slot < end; ++slot) {
        hour.push_back(readingAt(at + slotLength * slot, ++step));
      }
      if (db.insert(hour) || db.maintain(at + std::chrono::hours{1})) {
        std::abort();
      }
    }
    return path;
  }();
  return file;
}

void BM_StoreSizeAfterAYear(benchmark::State& state) {
  const fs::path& file = yearOldStore();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fs::file_size(file));
  }
  std::error_code none;
  const auto wal = fs::file_size(file.string() + "-wal", none);
  state.counters["store_MB"] = static_cast<double>(fs::file_size(file) + (none ? 0 : wal)) / 1e6;
}
BENCHMARK(BM_StoreSizeAfterAYear)->Iterations(1);

int runQuiet(const std::string& command) {
  const int status = std::system((command + " >/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_History30Days(benchmark::State& state) {
  const fs::path& file = yearOldStore();
  const std::string command = "env XDG_STATE_HOME='" + file.parent_path().parent_path().string() +
                              "' '" VANTOREL_CTL "' history --since 30d";
  for (auto _ : state) {
    if (runQuiet(command) != 0) {
      state.SkipWithError("ctl history failed");
      break;
    }
  }
}
BENCHMARK(BM_History30Days)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_History30DaysFloor(benchmark::State& state) {
  const fs::path& file = yearOldStore();
  // The two queries the command runs, with the same bounds, printed as CSV by the shell.
  const std::int64_t from = epochSeconds(Clock::now() - std::chrono::days{30});
  const std::int64_t to = epochSeconds(Clock::now()) + 3600;
  const std::string queries =
      "SELECT minute, count, chip_min, chip_mean, chip_max, ssd_min, ssd_mean, ssd_max, "
      "battery_min, battery_mean, battery_max, fans FROM minutes WHERE minute BETWEEN " +
      std::to_string(from / 60) + " AND " + std::to_string(to / 60) +
      " ORDER BY minute; SELECT date, chip, ssd, battery, fans FROM readings WHERE slot "
      "BETWEEN " +
      std::to_string(from / 5) + " AND " + std::to_string(to / 5) + " AND date BETWEEN " +
      std::to_string(from) + " AND " + std::to_string(to) + " ORDER BY slot;";
  const std::string command = "sqlite3 -csv '" + file.string() + "' \"" + queries + "\"";
  for (auto _ : state) {
    if (runQuiet(command) != 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
  }
}
BENCHMARK(BM_History30DaysFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(benchFolder(), ignored);
  return 0;
}
