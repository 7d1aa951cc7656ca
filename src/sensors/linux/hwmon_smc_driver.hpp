#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/linux/device_change_watch.hpp"
#include "sensors/linux/hwmon_tree.hpp"
#include "sensors/smc_driver.hpp"

namespace vantorel::sensors::linux_backend {

// A virtual System Management Controller over hwmon under `root`/sys. Its key table, in
// byte order of the key names like a real one:
//   "#KEY"   ui32  the number of keys in the table, itself included
//   "F<i>Ac" flt   fan i's fanN_input (rpm), for the fans of every chip ordered by
//                  (device path, N); at most 8 fans (F0Ac...F7Ac), since a key has four
//                  characters and the reader accepts FNum of at most 8
//   "FNum"   ui8   the number of F<i>Ac keys
//   "<label>" flt  every temperature of the "applesmc" chip whose tempN_label is a
//                  four-character key name ("TB0T"): tempN_input / 1000, degrees Celsius
// Commands 5 (read), 8 (key at index) and 9 (key info) on selector 2, as SMCReader sends
// them. Every read goes to sysfs; the key table is kept between calls and checked against
// the hwmon class folder at the key info of "FNum" and "#KEY" (the start of a fan walk or
// a table walk), where `watch` counted a device that came or went (always without one). A value
// that cannot be read, or whose device is runtime-suspended, fails with result 0x85 (not readable).
// Not safe for concurrent use.
class HwmonSMCDriver : public SMCDriver {
 public:
  // Null when the machine has neither a fan nor an applesmc chip.
  static std::unique_ptr<HwmonSMCDriver> open(const std::filesystem::path& root,
                                              std::shared_ptr<DeviceChangeWatch> watch = nullptr);
  // From a discovery taken without power supplies (or its hwmonPart, which may leave out
  // the chips that makesKeysOf does not take) and the same watch.
  static std::unique_ptr<HwmonSMCDriver> open(TreeDiscovery discovery,
                                              std::shared_ptr<DeviceChangeWatch> watch);

  // Whether the key table takes anything from `chip`: its fans, or it is the applesmc.
  static bool makesKeysOf(const SensorDevice& chip);

  int callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                       SMCCallBlock& output) override;

  // Where key `name` is read from, as a user reaches it from /sys/class ("hwmon2/fan1_input",
  // "hwmon3/device/temp4_input"), in the key table as the last call left it; empty for
  // "#KEY", "FNum" and names the table does not hold.
  std::string originOf(std::string_view name) const;

 private:
  enum class KeyKind : std::uint8_t { keyCount, fanCount, fan, temperature };

  struct Key {
    std::uint32_t code = 0;
    KeyKind kind = KeyKind::keyCount;
    std::size_t device = 0;  // index into devices_ (fan, temperature)
    std::size_t input = 0;   // index into that device's fans or temperatures
  };

  HwmonSMCDriver(std::string root, std::shared_ptr<DeviceChangeWatch> watch,
                 std::uint64_t changeCount)
      : root_(std::move(root)), schedule_(std::move(watch), changeCount) {}

  void rebuild(ClassListing listing);
  void rebuild(ClassListing listing, std::vector<SensorDevice> devices);
  void refresh();
  const Key* find(std::uint32_t code) const;
  bool readKey(const Key& key, SMCCallBlock& output);

  std::string root_;
  ListingSchedule schedule_;
  ClassListing listing_;
  std::vector<SensorDevice> devices_;
  std::vector<Key> keys_;  // sorted by code, which is byte order of the names
  std::uint8_t fanCount_ = 0;
  bool hasAppleSMC_ = false;
  bool stale_ = false;
};

// The same driver behind the port; null as for HwmonSMCDriver::open.
std::unique_ptr<SMCDriver> openHwmonSMCDriver(const std::filesystem::path& root,
                                              std::shared_ptr<DeviceChangeWatch> watch = nullptr);

}  // namespace vantorel::sensors::linux_backend
