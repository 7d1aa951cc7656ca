/*
 * Answers controller calls from a sorted table of keys, each pointing by index at a fan or
 * temperature input of a discovered device. rebuild makes the table from a listing and its
 * devices, and refresh decides when that must happen again. callStructMethod serves the commands:
 * index and info queries come from the table alone, while value reads of fans and temperatures go
 * through readKey to the device. The indexes in the keys hold only for the device list they were
 * built with, so both are always replaced together.
 */
#include "sensors/linux/hwmon_smc_driver.hpp"

#include <algorithm>
#include <bit>

#include "sensors/linux/sysfs_file.hpp"
#include "sensors/smc_codes.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

// Result codes of the controller.
constexpr std::uint8_t resultBadCommand = 0x82;
constexpr std::uint8_t resultKeyNotFound = 0x84;
constexpr std::uint8_t resultNotReadable = 0x85;
constexpr std::uint8_t resultIndexOutOfRange = 0xB8;
// The user client rejects unknown selectors outright.
constexpr int callRejected = -1;

constexpr std::size_t maximumFans = 8;
constexpr double millidegreesPerDegree = 1000;
constexpr std::string_view appleSMCChip = "applesmc";

constexpr std::uint32_t keyCountCode = packKeyCode("#KEY");
constexpr std::uint32_t fanCountCode = packKeyCode("FNum");
constexpr std::uint32_t floatType = packKeyCode("flt ");
constexpr std::uint32_t uint8Type = packKeyCode("ui8 ");
constexpr std::uint32_t uint32Type = packKeyCode("ui32");

// A label that can stand as a key: exactly four printable ASCII characters.
bool isKeyName(const std::optional<std::string>& label) {
  // Bytes above 0x7E fail whether char is signed or not: as negative numbers they miss the lower
  // bound, otherwise the upper.
  return label && label->size() == 4 &&
         std::ranges::all_of(*label, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// "flt " bytes, little-endian, as the controller stores them.
void putFloat(SMCCallBlock& block, float value) {
  // 42.5 has the bits 0x422A0000 and is stored as 00 00 2A 42.
  const auto raw = std::bit_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    block.bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
  }
}

}  // namespace

std::unique_ptr<HwmonSMCDriver> HwmonSMCDriver::open(const std::filesystem::path& root,
                                                     std::shared_ptr<DeviceChangeWatch> watch) {
  auto discovery = discoverTree(root, false, watch.get());
  if (!discovery) {
    return nullptr;
  }
  return open(std::move(*discovery), std::move(watch));
}

std::unique_ptr<HwmonSMCDriver> HwmonSMCDriver::open(TreeDiscovery discovery,
                                                     std::shared_ptr<DeviceChangeWatch> watch) {
  if (!discovery.listing.hwmon) {
    return nullptr;
  }
  std::unique_ptr<HwmonSMCDriver> driver(
      new HwmonSMCDriver(std::move(discovery.root), std::move(watch), discovery.changeCount));
  driver->rebuild(std::move(discovery.listing), std::move(discovery.devices));
  // The table itself is never empty, since the two count keys are always in it, so the fans and
  // the chip are what is tested.
  if (driver->fanCount_ == 0 && !driver->hasAppleSMC_) {
    return nullptr;
  }
  return driver;
}

bool HwmonSMCDriver::makesKeysOf(const SensorDevice& chip) {
  return !chip.fans.empty() || chip.name == appleSMCChip;
}

void HwmonSMCDriver::rebuild(ClassListing listing) {
  // A separate statement, because as an argument beside std::move(listing) it might run after the
  // listing was moved from.
  auto devices = discoverDevices(root_, listing);
  rebuild(std::move(listing), std::move(devices));
}

void HwmonSMCDriver::rebuild(ClassListing listing, std::vector<SensorDevice> devices) {
  listing_ = std::move(listing);
  devices_ = std::move(devices);
  keys_.clear();
  // The count keys go in first, so a temperature label spelled like one of them is found taken and
  // left out.
  keys_.push_back({.code = keyCountCode, .kind = KeyKind::keyCount});
  keys_.push_back({.code = fanCountCode, .kind = KeyKind::fanCount});
  fanCount_ = 0;
  hasAppleSMC_ = false;
  for (std::size_t d = 0; d < devices_.size(); ++d) {
    const SensorDevice& device = devices_[d];
    // fanCount_ runs on across chips: after a chip with two fans, the next chip's first fan
    // becomes F2Ac. Fans past the eighth get no key.
    for (std::size_t f = 0; f < device.fans.size() && fanCount_ < maximumFans; ++f) {
      const std::string name = fanSpeedKey(fanCount_);
      keys_.push_back({.code = packKeyCode(name), .kind = KeyKind::fan, .device = d, .input = f});
      ++fanCount_;
    }
    if (device.name != appleSMCChip) {
      continue;
    }
    hasAppleSMC_ = true;
    for (std::size_t t = 0; t < device.temperatures.size(); ++t) {
      const auto& label = device.temperatures[t].label;
      if (!isKeyName(label)) {
        continue;
      }
      const std::uint32_t code = packKeyCode(*label);
      // The first input with a given label keeps the key; later ones with the same label are
      // dropped, as a lookup could return only one.
      const bool taken = std::ranges::any_of(keys_, [&](const Key& k) { return k.code == code; });
      if (!taken) {
        keys_.push_back({.code = code, .kind = KeyKind::temperature, .device = d, .input = t});
      }
    }
  }
  // Codes pack the names' bytes first-most-significant, so code order is byte order.
  std::ranges::sort(keys_, {}, &Key::code);
  stale_ = false;
}

void HwmonSMCDriver::refresh() {
  // Asked on every refresh, even if another reason already forces a listing, so that the count
  // seen is taken over.
  const bool due = schedule_.listingDue();
  // An applesmc chip that slept through discovery has its labels, the key names, unread.
  const bool unlabelled = std::ranges::any_of(devices_, [](const SensorDevice& device) {
    return device.name == appleSMCChip && !device.labelsRead;
  });
  // A folder that could not be listed is listed again every time.
  if (!due && !stale_ && !unlabelled && listing_.hwmon) {
    return;
  }
  ClassListing listing = listClasses(root_, false);
  // A vanished device or unread labels call for a rebuild even when the folder's entries are the
  // same; otherwise an equal listing leaves the table as it is.
  if (stale_ || unlabelled || listing != listing_) {
    rebuild(std::move(listing));
  }
}

const HwmonSMCDriver::Key* HwmonSMCDriver::find(std::uint32_t code) const {
  // Relies on keys_ being sorted by code. The pointer returned is good only until the next
  // rebuild, which clears the table.
  const auto it = std::ranges::lower_bound(keys_, code, {}, &Key::code);
  return it != keys_.end() && it->code == code ? &*it : nullptr;
}

std::string HwmonSMCDriver::originOf(std::string_view name) const {
  if (name.size() != 4) {
    return {};
  }
  const Key* key = find(packKeyCode(name));
  // The count keys carry the default device index 0, which must not be taken for a real input.
  if (key == nullptr || (key->kind != KeyKind::fan && key->kind != KeyKind::temperature)) {
    return {};
  }
  const SensorDevice& device = devices_[key->device];
  const SysfsInput& input =
      key->kind == KeyKind::fan ? device.fans[key->input] : device.temperatures[key->input];
  return device.attributesVia + '/' + input.fileName;
}

bool HwmonSMCDriver::readKey(const Key& key, SMCCallBlock& output) {
  switch (key.kind) {
    case KeyKind::keyCount: {
      const auto count = static_cast<std::uint32_t>(keys_.size());
      for (std::size_t i = 0; i < 4; ++i) {
        // Most significant byte first, unlike the floats: 12 keys give 00 00 00 0C.
        output.bytes[i] = static_cast<std::uint8_t>(count >> (8 * (3 - i)));
      }
      return true;
    }
    case KeyKind::fanCount:
      output.bytes[0] = fanCount_;
      return true;
    case KeyKind::fan:
    case KeyKind::temperature:
      break;
  }
  const SensorDevice& device = devices_[key.device];
  // Tested before the read, so a suspended device is left alone and the key is reported as not
  // readable.
  if (isAsleep(device)) {
    return false;
  }
  const bool fan = key.kind == KeyKind::fan;
  const SysfsInput& input = fan ? device.fans[key.input] : device.temperatures[key.input];
  // May set stale_ but leaves the table alone, so key stays valid here; the rebuild waits for the
  // next refresh.
  const SysfsInteger value = readInput(device, input, stale_);
  if (!value.ok()) {
    return false;
  }
  // Fans pass through unscaled, 1200 staying 1200, while a temperature of 42500 becomes 42.5.
  const double number = fan ? static_cast<double>(value.value)
                            : static_cast<double>(value.value) / millidegreesPerDegree;
  putFloat(output, static_cast<float>(number));
  return true;
}

int HwmonSMCDriver::callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                                     SMCCallBlock& output) {
  if (selector != smcSelector) {
    return callRejected;
  }
  // Clears results of an earlier call, leaving result 0 for success. input and output must be
  // different objects, or this would wipe the command before it is read.
  output = SMCCallBlock{};
  switch (input.command) {
    case smcKeyAtIndex:
      // Indexes count from 0 in code order. They can shift after a rebuild, so a walk should start
      // with the info of "#KEY".
      if (input.keyIndex >= keys_.size()) {
        output.result = resultIndexOutOfRange;
      } else {
        output.keyCode = keys_[input.keyIndex].code;
      }
      return 0;
    case smcKeyInfo: {
      if (input.keyCode == fanCountCode || input.keyCode == keyCountCode) {
        // Must come before find, since a rebuild would leave its pointer dangling. Other keys skip
        // it, which keeps the indexes steady during a walk.
        refresh();
      }
      const Key* key = find(input.keyCode);
      if (key == nullptr) {
        output.result = resultKeyNotFound;
        return 0;
      }
      output.keyCode = input.keyCode;
      switch (key->kind) {
        case KeyKind::keyCount:
          output.dataSize = 4;
          output.dataType = uint32Type;
          break;
        case KeyKind::fanCount:
          output.dataSize = 1;
          output.dataType = uint8Type;
          break;
        case KeyKind::fan:
        case KeyKind::temperature:
          output.dataSize = 4;
          output.dataType = floatType;
          break;
      }
      return 0;
    }
    case smcReadValue: {
      // Looked up in the table as it stands; a value read never triggers a listing.
      const Key* key = find(input.keyCode);
      if (key == nullptr) {
        output.result = resultKeyNotFound;
        return 0;
      }
      output.keyCode = input.keyCode;
      if (!readKey(*key, output)) {
        // A failed read answers with the key and the result code alone.
        output = SMCCallBlock{};
        output.keyCode = input.keyCode;
        output.result = resultNotReadable;
      }
      return 0;
    }
    default:
      // An unknown command is still an accepted call: it returns 0 and reports through the result
      // byte, unlike an unknown selector.
      output.result = resultBadCommand;
      return 0;
  }
}

std::unique_ptr<SMCDriver> openHwmonSMCDriver(const std::filesystem::path& root,
                                              std::shared_ptr<DeviceChangeWatch> watch) {
  return HwmonSMCDriver::open(root, std::move(watch));
}

}  // namespace vantorel::sensors::linux_backend
