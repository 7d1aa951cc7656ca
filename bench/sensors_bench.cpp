// Sensor acquisition costs: constructing the reader on each fixture machine beside the
// floor of its discovery (the class folders, links and attribute files it must look at,
// done plainly once); one snapshot read on each fixture machine beside the floor (the
// same sysfs files read with plain open/read/close and nothing else), listing the class
// folders on every read as for a fixture tree, and with the device-event watch that the
// machine's own tree gets; the snapshot's JSON coding per call, and, where the tests' fake UDisks2
// can run, what the UDisks2 source costs: opening it (one GetManagedObjects round trip) and per
// snapshot (no bus traffic: the "bus_calls" counter stays 0).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
#include "sensors/linux/sample_naming.hpp"
#include "sensors/linux/sysfs_file.hpp"
#include "sensors/linux/udisks_sample_source.hpp"
#include "sensors/linux/uevent_watch.hpp"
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

std::unique_ptr<SensorReader> openReader(
    const fs::path& root,
    const std::shared_ptr<linux_backend::DeviceChangeWatch>& watch = nullptr) {
  std::unique_ptr<HIDTemperatureReader> hid;
  if (auto source = linux_backend::openHwmonSampleSource(root, watch)) {
    hid = std::make_unique<HIDTemperatureReader>(std::move(source));
  }
  std::unique_ptr<SMCReader> smc;
  if (auto driver = linux_backend::openHwmonSMCDriver(root, watch)) {
    smc = std::make_unique<SMCReader>(std::move(driver));
  }
  return std::make_unique<SensorReader>(std::move(hid), std::move(smc));
}

std::string text(const fs::path& path) {
  return linux_backend::readSysfsText(path.string()).value_or("");
}

// The `temp` of each thermal zone of the die that has no hwmon chip of its own, on a
// machine where no hwmon chip is one made for a die zone (every ARM fixture whose chips
// name the die does so by such a chip): what a snapshot reads of the thermal class.
std::vector<fs::path> dieZoneFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/hwmon", error)) {
    if (linux_backend::isDieThermalName(text(entry.path() / "name"))) {
      return files;
    }
  }
  for (const auto& entry : fs::directory_iterator(root / "sys/class/thermal", error)) {
    const fs::path& zone = entry.path();
    if (!zone.filename().string().starts_with("thermal_zone") ||
        !linux_backend::isDieThermalName(text(zone / "type"))) {
      continue;
    }
    bool hasChip = false;
    for (const auto& file : fs::directory_iterator(zone, error)) {
      hasChip = hasChip || file.path().filename().string().starts_with("hwmon");
    }
    if (!hasChip) {
      files.push_back(zone / "temp");
    }
  }
  return files;
}

// The files that one snapshot must read, each once: the runtime status of every device
// that has runtime PM, then, for devices that are awake, every temperature and fan input
// of each hwmon chip, the temp of each battery and of the die's thermal zones where they
// are read. Found here on its own, independently of the reader's discovery, and named by
// their folders' canonical paths so that opening them resolves no class link.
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
  for (const auto& zone : dieZoneFiles(root)) {
    files.push_back(resolved(zone));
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

// Rounds of a plain read for a floor.
constexpr int floorRounds = 2000;

// Nanoseconds per call of `work`, over `rounds` calls: a floor measured in the same run
// as what is set beside it.
template <typename Work>
double nanosecondsPerCall(int rounds, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    work();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

// Nanoseconds per iteration of the benchmark's loop, each calling `work` once.
template <typename Work>
double nanosecondsPerIteration(benchmark::State& state, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  std::int64_t iterations = 0;
  for (auto _ : state) {
    work();
    ++iterations;
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         static_cast<double>(std::max<std::int64_t>(iterations, 1));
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
  const double floor = nanosecondsPerCall(floorRounds, [&] { readPlainly(files); });
  const double each = nanosecondsPerIteration(state, [&] {
    benchmark::DoNotOptimize(reader->readSnapshot(std::chrono::system_clock::now()));
  });
  state.counters["floor_ns"] = floor;
  if (!files.empty()) {  // a machine with nothing to read has no meaningful ratio
    state.counters["x_floor"] = each / floor;
  }
}

// The device-event watch of the machine's own tree. Where udev does not run (containers,
// this benchmark's usual host) it is opened all the same, by naming a file that exists
// as udev's control socket: it then hears nothing, but polling it costs what it costs on
// a desktop between two device events.
std::shared_ptr<linux_backend::DeviceChangeWatch> quietWatch() {
  if (auto watch = linux_backend::openUeventWatch()) {
    return watch;
  }
  return linux_backend::openUeventWatch("/");
}

// The floor files as (folder handle, name) pairs, the way the reader opens them: openat
// on a held O_PATH handle of each folder, so no path is walked from the root.
struct HeldFolders {
  std::vector<int> folders;
  std::vector<std::pair<int, std::string>> files;
  HeldFolders() = default;
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;
  ~HeldFolders() {
    for (const int fd : folders) {
      ::close(fd);
    }
  }
};

void holdFolders(const std::vector<std::string>& paths, HeldFolders& held) {
  std::vector<std::string> opened;
  for (const auto& path : paths) {
    const fs::path file(path);
    const std::string folder = file.parent_path().string();
    const auto known = std::ranges::find(opened, folder);
    int fd = -1;
    if (known == opened.end()) {
      fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      opened.push_back(folder);
      held.folders.push_back(fd);
    } else {
      fd = held.folders[static_cast<std::size_t>(known - opened.begin())];
    }
    held.files.emplace_back(fd, file.filename().string());
  }
}

void readPlainlyAt(const HeldFolders& held) {
  std::array<char, 64> buffer{};
  for (const auto& [folder, name] : held.files) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
      ::close(fd);
    }
  }
  benchmark::ClobberMemory();
}

// A snapshot read where no device came or went since the last one: the class folders
// are not listed. Beside the same floor as ReadSnapshot (x_floor), and beside the floor
// of opening the same files through held folder handles as the reader does (x_floor_at).
void BM_ReadSnapshotWatched(benchmark::State& state, const std::string& name) {
  const auto root = machine(name);
  const auto watch = quietWatch();
  if (!watch) {
    state.SkipWithError("no device monitor can be opened here");
    return;
  }
  auto reader = std::make_unique<SensorReader>(root, watch);
  const auto files = floorFiles(root);
  const double floor = nanosecondsPerCall(floorRounds, [&] { readPlainly(files); });
  HeldFolders held;
  holdFolders(files, held);
  const double floorAt = nanosecondsPerCall(floorRounds, [&] { readPlainlyAt(held); });
  const double each = nanosecondsPerIteration(state, [&] {
    benchmark::DoNotOptimize(reader->readSnapshot(std::chrono::system_clock::now()));
  });
  state.counters["floor_ns"] = floor;
  state.counters["floor_at_ns"] = floorAt;
  if (!files.empty()) {
    state.counters["x_floor"] = each / floor;
    state.counters["x_floor_at"] = each / floorAt;
  }
}

// What discovering a tree needs at the least, found here on its own: the class folders
// and each entry's attribute folder to list, the class and device links to read, and the
// files to read once (name, type, runtime status, labels), by resolved paths.
struct DiscoveryWork {
  std::vector<std::string> folders;
  std::vector<std::string> links;
  std::vector<std::string> files;
};

DiscoveryWork discoveryWork(const fs::path& root) {
  DiscoveryWork work;
  std::error_code error;
  const auto resolved = [](const fs::path& file) {
    return (fs::canonical(file.parent_path()) / file.filename()).string();
  };
  const auto addIfThere = [&](std::vector<std::string>& list, const fs::path& path) {
    if (fs::exists(path)) {
      list.push_back(resolved(path));
    }
  };
  for (const char* name : {"hwmon", "power_supply"}) {
    const fs::path classFolder = root / "sys/class" / name;
    if (!fs::is_directory(classFolder)) {
      continue;
    }
    work.folders.push_back(fs::canonical(classFolder).string());
    const bool hwmon = std::string(name) == "hwmon";
    for (const auto& entry : fs::directory_iterator(classFolder, error)) {
      if (entry.path().filename().string().starts_with('.')) {
        continue;
      }
      work.links.push_back(entry.path().string());
      if (fs::is_symlink(entry.path() / "device")) {
        work.links.push_back((entry.path() / "device").string());
      }
      addIfThere(work.files, entry.path() / "device" / "power" / "runtime_status");
      if (!hwmon) {
        addIfThere(work.files, entry.path() / "type");
        continue;
      }
      fs::path folder = entry.path();
      if (!fs::exists(folder / "name") && fs::exists(folder / "device" / "name")) {
        folder = folder / "device";
      }
      if (!fs::is_directory(folder)) {
        continue;
      }
      work.folders.push_back(fs::canonical(folder).string());
      addIfThere(work.files, folder / "name");
      for (const auto& file : fs::directory_iterator(folder, error)) {
        const std::string file_name = file.path().filename().string();
        if (file_name.starts_with("temp") && file_name.ends_with("_label")) {
          work.files.push_back(resolved(file.path()));
        }
      }
    }
  }
  return work;
}

void discoverPlainly(const DiscoveryWork& work) {
  std::array<char, 16384> entries{};
  for (const auto& folder : work.folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      benchmark::DoNotOptimize(::getdents64(fd, entries.data(), entries.size()));
      ::close(fd);
    }
  }
  std::array<char, 4096> target{};
  for (const auto& link : work.links) {
    benchmark::DoNotOptimize(::readlink(link.c_str(), target.data(), target.size()));
  }
  std::array<char, 256> text{};
  for (const auto& file : work.files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      benchmark::DoNotOptimize(::read(fd, text.data(), text.size()));
      ::close(fd);
    }
  }
  benchmark::ClobberMemory();
}

// The reader as the agent and the window construct it (SensorReader()), on a fixture
// machine named by VANTOREL_SENSORS_SYSFS_ROOT and without a system bus, so no UDisks2
// source: both sources open and discover the tree. Beside the floor of discovering it
// once, plainly, in the same run (x_floor).
void BM_ConstructReader(benchmark::State& state, const std::string& name) {
  const auto root = machine(name);
  const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string savedBus = bus != nullptr ? bus : "";
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::setenv("VANTOREL_SENSORS_SYSFS_ROOT", root.c_str(), 1);
  const DiscoveryWork work = discoveryWork(root);
  constexpr int discoveryRounds = 500;
  const double floor = nanosecondsPerCall(discoveryRounds, [&] { discoverPlainly(work); });
  const double each = nanosecondsPerIteration(state, [] {
    SensorReader reader;
    benchmark::DoNotOptimize(reader.hasHID());
  });
  ::unsetenv("VANTOREL_SENSORS_SYSFS_ROOT");
  if (bus != nullptr) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus.c_str(), 1);
  }
  state.counters["floor_ns"] = floor;
  state.counters["x_floor"] = each / floor;
  // open, getdents64 and close per folder; open, read and close per file; a readlink per link.
  state.counters["floor_syscalls"] =
      static_cast<double>(3 * (work.folders.size() + work.files.size()) + work.links.size());
}

// Opening the device-event watch that a reader of the machine's own tree starts with.
void BM_OpenUeventWatch(benchmark::State& state) {
  if (!quietWatch()) {
    state.SkipWithError("no device monitor can be opened here");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(quietWatch());
  }
}

// The floor's own cost: discovering the tree plainly, once.
void BM_DiscoveryFloor(benchmark::State& state, const std::string& name) {
  const DiscoveryWork work = discoveryWork(machine(name));
  for (auto _ : state) {
    discoverPlainly(work);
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

const std::array<const char*, 17> machines = {
    "intel-laptop",  "amd-desktop",      "apple-laptop",   "broken",       "empty",
    "core2-desktop", "k10temp-apu",      "k8temp-desktop", "mac-mini",     "dell-ec-laptop",
    "pi4-desktop",   "pi4-armbian",      "pi5-desktop",    "rk3588-board", "x13s-laptop",
    "jetson-orin",   "mt8186-chromebook"};

[[maybe_unused]] const bool registered = [] {
  for (const char* name : machines) {
    benchmark::RegisterBenchmark((std::string("Floor/") + name).c_str(), BM_Floor, name);
    benchmark::RegisterBenchmark((std::string("ReadSnapshot/") + name).c_str(), BM_ReadSnapshot,
                                 name);
    benchmark::RegisterBenchmark((std::string("ReadSnapshotWatched/") + name).c_str(),
                                 BM_ReadSnapshotWatched, name);
    benchmark::RegisterBenchmark((std::string("DiscoveryFloor/") + name).c_str(), BM_DiscoveryFloor,
                                 name)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("ConstructReader/") + name).c_str(),
                                 BM_ConstructReader, name)
        ->Unit(benchmark::kMicrosecond);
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

BENCHMARK(BM_OpenUeventWatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeSnapshot);
BENCHMARK(BM_DecodeSnapshot);
BENCHMARK_MAIN();
