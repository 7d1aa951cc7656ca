// Sensor acquisition costs: one snapshot read on each fixture machine beside the floor
// (the same sysfs files read with plain open/read/close and nothing else), and the
// snapshot's JSON coding per call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sensors/linux/hwmon_sample_source.hpp"
#include "sensors/linux/hwmon_smc_driver.hpp"
#include "sensors/linux/sysfs_file.hpp"
#include "sensors/sensor_reader.hpp"
#include "sensors/snapshot_json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel::sensors;

fs::path machine(const std::string& name) {
  return fs::canonical(fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / name);
}

std::unique_ptr<SensorReader> openReader(const fs::path& root) {
  std::unique_ptr<HIDTemperatureReader> hid;
  if (auto source = linux_backend::openHwmonSampleSource(root)) {
    hid = std::make_unique<HIDTemperatureReader>(std::move(source));
  }
  std::unique_ptr<SMCReader> smc;
  if (auto driver = linux_backend::openHwmonSMCDriver(root)) {
    smc = std::make_unique<SMCReader>(std::move(driver));
  }
  return std::make_unique<SensorReader>(std::move(hid), std::move(smc));
}

std::string text(const fs::path& path) {
  return linux_backend::readSysfsText(path.string()).value_or("");
}

// The files that one snapshot must read, each once: the runtime status of every device
// that has runtime PM, then, for devices that are awake, every temperature and fan input
// of each hwmon chip and the temp of each battery. Found here on its own, independently of
// the reader's discovery, and named by their folders' canonical paths so that opening
// them resolves no class link.
std::vector<std::string> floorFiles(const fs::path& root) {
  std::vector<std::string> files;
  const auto resolved = [](const fs::path& file) {
    return (fs::canonical(file.parent_path()) / file.filename()).string();
  };
  const auto add = [&](const fs::path& entry, const std::vector<fs::path>& values) {
    const fs::path status = entry / "device" / "power" / "runtime_status";
    const std::string state = text(status);
    if (!state.empty() && state != "unsupported") {
      files.push_back(resolved(status));
    }
    if (state != "suspended") {
      for (const auto& value : values) {
        files.push_back(resolved(value));
      }
    }
  };
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/hwmon", error)) {
    fs::path folder = entry.path();
    if (!fs::exists(folder / "name") && fs::exists(folder / "device" / "name")) {
      folder = folder / "device";
    }
    std::vector<fs::path> values;
    for (const auto& file : fs::directory_iterator(folder, error)) {
      const std::string name = file.path().filename().string();
      if ((name.starts_with("temp") || name.starts_with("fan")) && name.ends_with("_input")) {
        values.push_back(file.path());
      }
    }
    add(entry.path(), values);
  }
  for (const auto& entry : fs::directory_iterator(root / "sys/class/power_supply", error)) {
    if (text(entry.path() / "type") == "Battery" && fs::exists(entry.path() / "temp")) {
      add(entry.path(), {entry.path() / "temp"});
    }
  }
  return files;
}

void readPlainly(const std::vector<std::string>& files) {
  std::array<char, 64> buffer{};
  for (const auto& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
      ::close(fd);
    }
  }
  benchmark::ClobberMemory();
}

void BM_Floor(benchmark::State& state, const std::string& name) {
  const auto files = floorFiles(machine(name));
  for (auto _ : state) {
    readPlainly(files);
  }
  state.counters["files"] = static_cast<double>(files.size());
}

// The reader, with the floor measured in the same run so the ratio needs no arithmetic
// by hand (x_floor = reader time / floor time).
void BM_ReadSnapshot(benchmark::State& state, const std::string& name) {
  const auto root = machine(name);
  auto reader = openReader(root);
  const auto files = floorFiles(root);
  constexpr int floorRounds = 2000;
  const auto floorStart = std::chrono::steady_clock::now();
  for (int i = 0; i < floorRounds; ++i) {
    readPlainly(files);
  }
  const std::chrono::duration<double, std::nano> floor =
      (std::chrono::steady_clock::now() - floorStart) / floorRounds;

  const auto start = std::chrono::steady_clock::now();
  std::int64_t reads = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader->readSnapshot(std::chrono::system_clock::now()));
    ++reads;
  }
  const std::chrono::duration<double, std::nano> each =
      (std::chrono::steady_clock::now() - start) / std::max<std::int64_t>(reads, 1);
  state.counters["floor_ns"] = floor.count();
  if (!files.empty()) {  // a machine with nothing to read has no meaningful ratio
    state.counters["x_floor"] = each.count() / floor.count();
  }
}

MacSensors typicalSnapshot() {
  MacSensors snapshot;
  snapshot.date = std::chrono::system_clock::now();
  snapshot.chipCelsius = 61.3;
  snapshot.batteryCelsius = 29.8;
  snapshot.ssdCelsius = 44.9;
  snapshot.fanRPM = {1210, 612, 1104, 0, 854, 1450};
  return snapshot;
}

void BM_EncodeSnapshot(benchmark::State& state) {
  const MacSensors snapshot = typicalSnapshot();
  for (auto _ : state) {
    benchmark::DoNotOptimize(encodeSnapshot(snapshot));
  }
}

void BM_DecodeSnapshot(benchmark::State& state) {
  const std::string json = encodeSnapshot(typicalSnapshot()).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeSnapshot(json));
  }
}

const std::array<const char*, 5> machines = {"intel-laptop", "amd-desktop", "apple-laptop",
                                             "broken", "empty"};

[[maybe_unused]] const bool registered = [] {
  for (const char* name : machines) {
    benchmark::RegisterBenchmark((std::string("Floor/") + name).c_str(), BM_Floor, name);
    benchmark::RegisterBenchmark((std::string("ReadSnapshot/") + name).c_str(), BM_ReadSnapshot,
                                 name);
  }
  return true;
}();

}  // namespace

BENCHMARK(BM_EncodeSnapshot);
BENCHMARK(BM_DecodeSnapshot);
BENCHMARK_MAIN();
