// Sensor acquisition costs: one snapshot read on each fixture machine beside the floor
// (the same sysfs files read with plain open/read/close and nothing else), the snapshot's
// JSON coding per call, and, where the tests' fake UDisks2 can run, what the UDisks2
// source costs: opening it (one GetManagedObjects round trip) and per snapshot (no bus
// traffic: the "bus_calls" counter stays 0).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sensors/linux/hwmon_sample_source.hpp"
#include "sensors/linux/hwmon_smc_driver.hpp"
#include "sensors/linux/sysfs_file.hpp"
#include "sensors/linux/udisks_sample_source.hpp"
#include "sensors/sample_source_chain.hpp"
#include "sensors/sensor_reader.hpp"
#include "sensors/snapshot_json.hpp"

#ifdef VANTOREL_BENCH_UDISKS
#include "private_system_bus.hpp"
#endif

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

#ifdef VANTOREL_BENCH_UDISKS
// The fake UDisks2 on a private bus, started once for all UDisks2 benchmarks; null
// (and the benchmarks skipped) where it cannot run.
vantorel::sensors::linux_backend::testing::PrivateSystemBus* fakeUDisks() {
  static const auto bus = [] {
    auto started = std::make_unique<vantorel::sensors::linux_backend::testing::PrivateSystemBus>();
    if (started->unavailable() ||
        started->startFakeUDisks(
            R"([["Samsung_SSD_870_EVO_1TB_S6PT", "Samsung SSD 870 EVO 1TB", 0, 310.15],
                                    ["CT500MX500SSD1_1925E", "CT500MX500SSD1", 0, 312.15],
                                    ["WDC_WD10EZEX_WD_WCC6Y", "WDC WD10EZEX-08WN4A0", 7200, 308.15]])")) {
      started.reset();
    }
    return started;
  }();
  return bus.get();
}

// Start-up: connect, ask for the managed objects, wait for the answer, and the close.
void BM_UDisksOpen(benchmark::State& state) {
  if (fakeUDisks() == nullptr) {
    state.SkipWithError("the fake UDisks2 cannot run here");
    return;
  }
  constexpr auto wait = std::chrono::seconds(10);
  for (auto _ : state) {
    auto source = linux_backend::UDisksSampleSource::open(wait);
    // open() returns once the first answer is in; the drives are there.
    if (!source || source->copyServices()->size() != 2) {
      state.SkipWithError("the fake's drives did not arrive");
      return;
    }
  }
}

// Start-up on a machine without a system bus (containers, some servers): the connection
// fails at once and there is no source.
void BM_UDisksOpenWithoutBus(benchmark::State& state) {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = address != nullptr ? address : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-no-bus", 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(linux_backend::UDisksSampleSource::open());
  }
  if (address != nullptr) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

// Per snapshot: the drives as last heard of, copied under the source's lock.
void BM_UDisksCopyServices(benchmark::State& state) {
  if (fakeUDisks() == nullptr) {
    state.SkipWithError("the fake UDisks2 cannot run here");
    return;
  }
  auto source = linux_backend::UDisksSampleSource::open(std::chrono::seconds(10));
  if (!source) {
    state.SkipWithError("no source");
    return;
  }
  const auto before = source->activity();
  for (auto _ : state) {
    benchmark::DoNotOptimize(source->copyServices());
  }
  const auto after = source->activity();
  state.counters["bus_calls"] = after.objectReads - before.objectReads;
}

// A whole snapshot of a machine with hwmon sensors and the two SATA SSDs of the fake.
void BM_ReadSnapshotWithUDisks(benchmark::State& state, const std::string& name) {
  if (fakeUDisks() == nullptr) {
    state.SkipWithError("the fake UDisks2 cannot run here");
    return;
  }
  const auto root = machine(name);
  std::vector<std::unique_ptr<TemperatureSampleSource>> sources;
  sources.push_back(linux_backend::openHwmonSampleSource(root));
  auto udisks = linux_backend::UDisksSampleSource::open(std::chrono::seconds(10));
  const auto* watched = udisks.get();
  sources.push_back(std::move(udisks));
  auto hid = std::make_unique<HIDTemperatureReader>(chainSources(std::move(sources)));
  std::unique_ptr<SMCReader> smc;
  if (auto driver = linux_backend::openHwmonSMCDriver(root)) {
    smc = std::make_unique<SMCReader>(std::move(driver));
  }
  SensorReader reader(std::move(hid), std::move(smc));
  const auto before = watched ? watched->activity().objectReads : 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.readSnapshot(std::chrono::system_clock::now()));
  }
  state.counters["bus_calls"] = watched ? watched->activity().objectReads - before : 0;
}
#endif

const std::array<const char*, 10> machines = {
    "intel-laptop",  "amd-desktop", "apple-laptop",   "broken",   "empty",
    "core2-desktop", "k10temp-apu", "k8temp-desktop", "mac-mini", "dell-ec-laptop"};

[[maybe_unused]] const bool registered = [] {
  for (const char* name : machines) {
    benchmark::RegisterBenchmark((std::string("Floor/") + name).c_str(), BM_Floor, name);
    benchmark::RegisterBenchmark((std::string("ReadSnapshot/") + name).c_str(), BM_ReadSnapshot,
                                 name);
  }
#ifdef VANTOREL_BENCH_UDISKS
  benchmark::RegisterBenchmark("UDisksOpen", BM_UDisksOpen)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("UDisksOpenWithoutBus", BM_UDisksOpenWithoutBus)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("UDisksCopyServices", BM_UDisksCopyServices);
  benchmark::RegisterBenchmark("ReadSnapshotWithUDisks/k8temp-desktop", BM_ReadSnapshotWithUDisks,
                               "k8temp-desktop");
#endif
  return true;
}();

}  // namespace

BENCHMARK(BM_EncodeSnapshot);
BENCHMARK(BM_DecodeSnapshot);
BENCHMARK_MAIN();
