/*
 * Checks SensorReader from device calls to finished record. makeRig puts a LoggingSource behind a
 * HIDTemperatureReader and a LoggingDriver behind an SMCReader, and both append to the CallLog
 * held in the Rig. Tests fill the in-memory controller, call readSnapshot, and compare the fields,
 * the log or both. A log entry is "hid", "index N", or a command number followed by a key, where 9
 * asks for key information and 5 reads the value.
 */
#include "sensors/sensor_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sensors/memory_smc_driver.hpp"
#include "sensors/smc_codes.hpp"

namespace vantorel::sensors {
namespace {

using std::chrono::system_clock;

// Every device call, HID listings included, in one log so that the order shows.
struct CallLog {
  std::vector<std::string> entries;
};

class LoggingSource : public TemperatureSampleSource {
 public:
  LoggingSource(CallLog& log, std::vector<TemperatureService> services)
      : log_(log), services_(std::move(services)) {}
  std::optional<std::vector<TemperatureService>> copyServices() override {
    log_.entries.emplace_back("hid");
    return services_;
  }

 private:
  // Held by reference, so the log must outlive the source.
  CallLog& log_;
  std::vector<TemperatureService> services_;
};

class LoggingDriver : public MemorySMCDriver {
 public:
  explicit LoggingDriver(CallLog& log) : log_(log) {}
  int callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                       SMCCallBlock& output) override {
    // The base class records the call, so it has to run first; calls().back() is then the call
    // just made.
    const int status = MemorySMCDriver::callStructMethod(selector, input, output);
    const auto& call = calls().back();
    // A table lookup is logged by its index, the part that tells one lookup from the next; other
    // commands are told apart by their key.
    log_.entries.push_back(call.command == smcKeyAtIndex
                               ? "index " + std::to_string(call.keyIndex)
                               : std::to_string(call.command) + " " + call.key);
    return status;
  }

 private:
  CallLog& log_;
};

// The reader is declared last and so destroyed first, while the log that its source and driver
// refer to is still alive. smc does not own the driver: the reader does, and the pointer stays
// null without a controller.
struct Rig {
  CallLog log;
  LoggingDriver* smc = nullptr;
  std::unique_ptr<SensorReader> reader;
};

// A reader over the given samples (none: no HID source) and, when `withSMC`, an
// in-memory controller that `configure` fills before the reader takes it.
template <typename Configure>
std::unique_ptr<Rig> makeRig(std::optional<std::vector<TemperatureService>> samples, bool withSMC,
                             Configure configure, KeyPrefixes prefixes = {}) {
  // On the heap so that the log keeps its address when the rig is returned; the source and the
  // driver hold references to it.
  auto rig = std::make_unique<Rig>();
  std::unique_ptr<HIDTemperatureReader> hid;
  if (samples) {
    hid = std::make_unique<HIDTemperatureReader>(
        std::make_unique<LoggingSource>(rig->log, std::move(*samples)));
  }
  std::unique_ptr<SMCReader> smc;
  if (withSMC) {
    auto driver = std::make_unique<LoggingDriver>(rig->log);
    // Taken before the driver is moved into the SMCReader, which empties the unique_ptr.
    rig->smc = driver.get();
    configure(*driver);
    smc = std::make_unique<SMCReader>(std::move(driver));
  }
  rig->reader = std::make_unique<SensorReader>(std::move(hid), std::move(smc), std::move(prefixes));
  return rig;
}

void twoFans(MemorySMCDriver& d) {
  d.setUInt8("FNum", 2);
  d.setFloat("F0Ac", 1200.4F);
  d.setFloat("F1Ac", 1999.5F);
}

// Passed in by the tests, so the date of a snapshot is known exactly and whole records can be
// compared.
const system_clock::time_point stamp = system_clock::time_point{std::chrono::seconds{1700000000}};

TEST(SensorReader, BuiltInPrefixesAreEmpty) {
  EXPECT_TRUE(cpuKeyPrefixes().empty());
  EXPECT_TRUE(gpuKeyPrefixes().empty());
}

TEST(SensorReader, NeitherSourceGivesOnlyVersionDateAndNoFans) {
  SensorReader reader(nullptr, nullptr);
  const MacSensors s = reader.readSnapshot(stamp);
  MacSensors expected;
  expected.version = 2;
  expected.date = stamp;
  EXPECT_EQ(s, expected);
  EXPECT_FALSE(hasAnyReading(s));
}

TEST(SensorReader, BuiltInPrefixesNeverWalkTheKeyTable) {
  // The table has a count and a TC key, so a walk would have something to find. TB0T is read by
  // its fixed name and needs no walk.
  auto rig = makeRig(std::vector<TemperatureService>{}, true, [](MemorySMCDriver& d) {
    twoFans(d);
    d.setUInt32("#KEY", 4);
    d.setFloat("TC0P", 50);
    d.setFloat("TB0T", 30);
  });
  // Several rounds, so that a walk put off until a later read would show too.
  for (int i = 0; i < 3; ++i) {
    const MacSensors s = rig->reader->readSnapshot(stamp);
    EXPECT_FALSE(s.cpuCelsius || s.cpuAverageCelsius || s.gpuCelsius);
    EXPECT_EQ(s.batteryCelsius, 30.0);
    EXPECT_EQ(s.fanRPM, (std::vector<std::int64_t>{1200, 2000}));
  }
  for (const auto& entry : rig->log.entries) {
    // rfind with position 0 matches at the start alone, so this rejects entries that begin with
    // "index".
    EXPECT_NE(entry.rfind("index", 0), 0U) << entry;
    EXPECT_NE(entry, "5 #KEY");
  }
}

TEST(SensorReader, DeviceCallsInOrderWithDiscoveryOnce) {
  auto rig = makeRig(std::vector<TemperatureService>{{"tdie PMU", 45.25}}, true,
                     [](MemorySMCDriver& d) {
                       // The count includes "#KEY" itself: with the five keys below that makes 6,
                       // hence indices 0 to 5 in the log.
                       d.setUInt32("#KEY", 6);
                       d.setUInt8("FNum", 1);
                       d.setFloat("F0Ac", 1500);
                       d.setFloat("TB0T", 35.04F);
                       d.setFloat("TC0P", 40);
                       d.setFloat("TG0P", 60);
                     },
                     {.cpu = {"TC"}, .gpu = {"TG"}});

  const MacSensors first = rig->reader->readSnapshot(stamp);
  const std::vector<std::string> expectedFirst = {
      "hid",
      // cpu discovery: key count, then every index of the table
      "9 #KEY", "5 #KEY", "index 0", "index 1", "index 2", "index 3", "index 4", "index 5",
      // gpu discovery
      "9 #KEY", "5 #KEY", "index 0", "index 1", "index 2", "index 3", "index 4", "index 5",
      "9 TC0P", "5 TC0P",                      // cpu values
      "9 TG0P", "5 TG0P",                      // gpu values
      "9 TB0T", "5 TB0T",                      // no HID battery: fallback
      "9 FNum", "5 FNum", "9 F0Ac", "5 F0Ac",  // fans
  };
  EXPECT_EQ(rig->log.entries, expectedFirst);
  EXPECT_EQ(first.cpuCelsius, 40.0);
  EXPECT_EQ(first.cpuAverageCelsius, 40.0);
  EXPECT_EQ(first.gpuCelsius, 60.0);
  // Fields are rounded to a tenth, halves away from zero: 45.25 gives 45.3, and 35.04 below gives
  // 35.0.
  EXPECT_EQ(first.chipCelsius, 45.3);
  EXPECT_EQ(first.batteryCelsius, 35.0);
  EXPECT_EQ(first.fanRPM, (std::vector<std::int64_t>{1500}));

  // With the log cleared, the second read stands alone: the keys found by the first read are
  // reused, and just their values are fetched again.
  rig->log.entries.clear();
  rig->reader->readSnapshot(stamp);
  const std::vector<std::string> expectedSecond = {
      "hid",    "9 TC0P", "5 TC0P", "9 TG0P", "5 TG0P", "9 TB0T",
      "5 TB0T", "9 FNum", "5 FNum", "9 F0Ac", "5 F0Ac",
  };
  EXPECT_EQ(rig->log.entries, expectedSecond);
}

TEST(SensorReader, EmptyDiscoveryIsKeptAndNotRepeated) {
  // The table holds nothing but "#KEY", so the cpu walk finds no key. A reader that took an empty
  // result for "not looked yet" would walk the table again on the next read.
  auto rig = makeRig(std::nullopt, true, [](MemorySMCDriver& d) { d.setUInt32("#KEY", 1); },
                     {.cpu = {"TC"}, .gpu = {}});
  rig->reader->readSnapshot(stamp);
  rig->log.entries.clear();
  rig->reader->readSnapshot(stamp);
  // With no HID source there is no "hid" entry, and a key that fails at the information call is
  // not followed by a value read.
  EXPECT_EQ(rig->log.entries, (std::vector<std::string>{"9 TB0T", "9 FNum"}));  // both keys missing
}

TEST(SensorReader, CPUMaximumAndMeanFromDiscoveredKeys) {
  auto rig = makeRig(std::nullopt, true,
                     [](MemorySMCDriver& d) {
                       // Four keys plus "#KEY" itself. Of the four values, 0.5 and 131 lie outside
                       // 1 to 130, which leaves a maximum of 50 and a mean of (40 + 50) / 2 = 45.
                       d.setUInt32("#KEY", 5);
                       d.setFloat("Tp00", 0.5F);
                       d.setFloat("Tp01", 40);
                       d.setFloat("Tp02", 50);
                       d.setFloat("Tp03", 131);
                     },
                     {.cpu = {"Tp"}, .gpu = {}});
  const MacSensors s = rig->reader->readSnapshot(stamp);
  EXPECT_EQ(s.cpuCelsius, 50.0);
  EXPECT_EQ(s.cpuAverageCelsius, 45.0);
  EXPECT_FALSE(s.gpuCelsius.has_value());
}

TEST(SensorReader, BatteryFromHIDSkipsTB0T) {
  struct Case {
    const char* label;
    std::vector<TemperatureService> samples;
    std::optional<float> tb0t;
    std::optional<double> battery;
    bool readsTB0T;
  };
  // A plausible HID sample wins and TB0T is not even asked for. A sample of 150 is out of range
  // and counts as none, so TB0T is read; its own value has to be in range too, otherwise the field
  // stays absent.
  const Case cases[] = {
      {"HID battery in any capitals",
       {{"gas gauge BATTERY", 31.26}, {"Gas Gauge Battery", 29.0}},
       20.0F,
       31.3,
       false},
      {"no sample, TB0T used", {}, 35.04F, 35.0, true},
      {"TB0T too hot", {}, 140.0F, std::nullopt, true},
      {"TB0T too cold", {}, -25.0F, std::nullopt, true},
      {"implausible sample, TB0T used", {{"gas gauge battery", 150}}, 30.0F, 30.0, true},
      {"no TB0T key", {}, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto rig = makeRig(c.samples, true, [&](MemorySMCDriver& d) {
      twoFans(d);
      if (c.tb0t) {
        d.setFloat("TB0T", *c.tb0t);
      }
    });
    const MacSensors s = rig->reader->readSnapshot(stamp);
    // Stops the test on a mismatch, so that both optionals hold a value where they are
    // dereferenced below.
    ASSERT_EQ(s.batteryCelsius.has_value(), c.battery.has_value());
    if (c.battery) {
      EXPECT_DOUBLE_EQ(*s.batteryCelsius, *c.battery);
    }
    bool read = false;
    for (const auto& entry : rig->log.entries) {
      // The information call comes before any value read, so this entry shows the attempt even
      // when the key does not exist.
      read = read || entry == "9 TB0T";
    }
    EXPECT_EQ(read, c.readsTB0T);
    EXPECT_EQ(s.fanRPM, (std::vector<std::int64_t>{1200, 2000}));
  }
}

TEST(SensorReader, HIDOnlyFields) {
  auto rig = makeRig(
      std::vector<TemperatureService>{
          {"TDIE cluster", 130},
          {"tdie cluster", 130.01},
          {"NAND CH0", 41.26},
          {"nand ch1", 39},
      },
      false, [](MemorySMCDriver&) {});
  const MacSensors s = rig->reader->readSnapshot(stamp);
  EXPECT_EQ(s.chipCelsius, 130.0);
  // Both NAND names match whatever their capitals; the hotter one, 41.26, is rounded to 41.3.
  EXPECT_EQ(s.ssdCelsius, 41.3);
  EXPECT_FALSE(s.batteryCelsius.has_value());
  EXPECT_TRUE(s.fanRPM.empty());
}

TEST(SensorReader, RawFanSpeedsAreFilteredAndRounded) {
  auto rig = makeRig(std::nullopt, true, [](MemorySMCDriver& d) {
    d.setUInt8("FNum", 6);
    // -5, 25000 and NaN are dropped, while 0 is kept as a valid speed and 1999.5 rounds to 2000.
    // Six fans thus give three entries, and a position in the result is no longer a fan number.
    const float speeds[] = {1200.4F, -5,     25000, std::numeric_limits<float>::quiet_NaN(),
                            0,       1999.5F};
    for (int i = 0; i < 6; ++i) {
      d.setFloat(fanSpeedKey(static_cast<std::size_t>(i)), speeds[i]);
    }
  });
  EXPECT_EQ(rig->reader->readSnapshot(stamp).fanRPM, (std::vector<std::int64_t>{1200, 0, 2000}));
}

TEST(SensorReader, ConcurrentReadsAreSerialised) {
  // twoFans sets no TB0T, so its lookup ends after one call and all reads have the same length.
  auto rig = makeRig(std::vector<TemperatureService>{{"tdie", 50}}, true, twoFans);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        EXPECT_EQ(rig->reader->readSnapshot(stamp).fanRPM.size(), 2U);
      }
    });
  }
  // All threads must be done before the log is read. The log has no lock of its own and relies on
  // the reader to keep the calls apart.
  for (auto& t : threads) {
    t.join();
  }
  // Each read is one contiguous run of calls starting with its HID listing.
  const auto& log = rig->log.entries;
  const std::size_t perRead = 1 + 1 + 2 + 2 + 2;  // hid, missing TB0T, FNum, two fans
  // 4 threads times 50 reads make 200. The loop below indexes the last entry of each run, so it
  // needs a length that is an exact multiple of perRead.
  ASSERT_EQ(log.size(), perRead * 200);
  for (std::size_t i = 0; i < log.size(); i += perRead) {
    EXPECT_EQ(log[i], "hid");
    EXPECT_EQ(log[i + perRead - 1], "5 F1Ac");
  }
}

}  // namespace
}  // namespace vantorel::sensors
