/*
 * Lists what the Linux sensor sources hold, a line for each temperature service and each
 * controller key. runSamples resolves the root, walks the tree once, splits off the part the key
 * controller needs, then opens the sources and passes their data to writeTemperatureSamples and
 * writeSMCKeys. A source that is missing costs an explanatory line and does not change the exit
 * status. The text helpers at the top keep names and origins on one line.
 */
#include "ctl/samples_command.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "sensors/linux/hwmon_sample_source.hpp"
#include "sensors/linux/hwmon_smc_driver.hpp"
#include "sensors/linux/hwmon_tree.hpp"
#include "sensors/linux/sata_disk_probe.hpp"
#include "sensors/linux/sysfs_root.hpp"
#include "sensors/linux/udisks_sample_source.hpp"

namespace vantorel::ctl {
namespace {

// Exclusive bound on the key count: a "#KEY" value of 20000 or more is refused rather than walked.
constexpr double keyTableLimit = 20000;

// `text` in double quotes, with quotes, backslashes and control bytes escaped so that
// a key holding NUL bytes or a label holding a quote stays on one readable line.
std::string quotedText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // As unsigned char, the bytes of UTF-8 text beyond ASCII are 0x80 and above and pass
    // unchanged; as a signed char they would be negative and be taken for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // Four characters and the terminating NUL: byte 0 becomes \x00.
      std::array<char, 5> escape{};
      std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
      out += escape.data();
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Origins are sysfs paths and D-Bus object paths, plain text; anything that would not
// stay one word on one line is quoted.
std::string quotedOrPlain(std::string_view text) {
  // A blank (0x20) fails the test too, since it would split the word. Empty text passes and stays
  // empty.
  const bool plain = std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F && c != '"' && c != '\\';
  });
  return plain ? std::string(text) : quotedText(text);
}

// The type decides the digits: a float needs only those that tell it from its neighbouring floats,
// fewer than the same value may need as a double.
template <typename Number>
std::string shortest(Number value) {
  // to_chars may put a sign before a NaN; here all of them get one spelling.
  if (std::isnan(value)) {
    return "nan";
  }
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return error == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

}  // namespace

void writeTemperatureSamples(
    const std::optional<std::vector<sensors::TemperatureService>>& services,
    const std::vector<std::string>& suspendedDevices, std::ostream& out) {
  if (!services) {
    out << "hid: the temperature services cannot be listed\n";
    return;
  }
  for (const auto& service : *services) {
    out << "hid " << quotedText(service.product.value_or("")) << ' ';
    if (service.celsius) {
      out << shortest(*service.celsius) << " °C";
    } else {
      out << "unreadable";
    }
    if (!service.origin.empty()) {
      out << " from " << quotedOrPlain(service.origin);
    }
    out << '\n';
  }
  for (const auto& device : suspendedDevices) {
    out << "hid suspended " << device << ": not read\n";
  }
  // An empty list differs from an absent one: the listing worked but held nothing, not even a
  // device left asleep.
  if (services->empty() && suspendedDevices.empty()) {
    out << "hid: no temperature sensors\n";
  }
}

void writeSMCKeys(sensors::SMCReader& smc, std::ostream& out, const SMCKeyOrigin& originOf) {
  const auto total = smc.readValue("#KEY");
  // These tests come before the cast below, because converting a NaN or an out-of-range double to
  // an integer is undefined. NaN needs a test of its own, as its comparisons with 0 and the limit
  // are both false.
  if (!total || std::isnan(*total) || *total <= 0 || *total >= keyTableLimit) {
    out << "smc: the key table cannot be listed (\"#KEY\" unreadable or out of range)\n";
    return;
  }
  const auto count = static_cast<std::uint32_t>(std::trunc(*total));
  for (std::uint32_t index = 0; index < count; ++index) {
    const auto key = smc.keyName(index);
    // An index without a key, or a key without info, takes one line and the walk goes on, so that
    // one gap does not hide the keys after it.
    if (!key) {
      out << "smc index " << index << ": no key\n";
      continue;
    }
    const auto info = smc.keyInfo(*key);
    if (!info) {
      out << "smc " << quotedText(*key) << ": no key info\n";
      continue;
    }
    out << "smc " << quotedText(*key) << ' ' << quotedText(info->typeName) << ' ';
    const auto value = smc.readValue(*key);
    if (!value) {
      out << "unreadable";
    } else if (info->typeName == "flt ") {
      // Narrowed back to float, a stored 0.1 is written as 0.1 and not as 0.10000000149011612.
      out << shortest(static_cast<float>(*value));
    } else {
      out << shortest(*value);
    }
    // Calling an empty std::function would throw, so the default argument is tested for first.
    if (const std::string origin = originOf ? originOf(*key) : std::string(); !origin.empty()) {
      out << " from " << quotedOrPlain(origin);
    }
    out << '\n';
  }
}

int runSamples(const std::filesystem::path& root, std::ostream& out) {
  namespace backend = sensors::linux_backend;
  // One walk over the tree serves the samples and the keys.
  const auto resolved = backend::resolvedRoot(root);
  std::optional<backend::TreeDiscovery> tree;
  std::optional<backend::TreeDiscovery> hwmonTree;
  if (resolved) {
    tree = backend::discoverResolvedTree(*resolved, true, nullptr);
    // Taken before the tree is moved into the sample source below; after that move the tree must
    // not be read again.
    hwmonTree = backend::hwmonPart(*tree, backend::HwmonSMCDriver::makesKeysOf);
  }
  auto hwmon = tree ? backend::HwmonSampleSource::open(std::move(*tree), nullptr) : nullptr;
  if (!hwmon) {
    out << "hid: no temperature source (none of sys/class/hwmon, sys/class/power_supply and "
           "sys/class/thermal exists under "
        << root.string() << ")\n";
  }
  // Each condition builds on the one before, and the bus is opened only when all of them hold. The
  // udisks messages further down test them in the same order, so the first that failed is the one
  // named.
  const bool busDrives = backend::readsSystemBusDrives(root);
  const bool sataDisk = busDrives && resolved && backend::listsSolidStateATADrive(*resolved);
  const auto udisks = sataDisk ? backend::UDisksSampleSource::open() : nullptr;
  std::vector<sensors::TemperatureService> drives;
  if (udisks) {
    // A failed listing counts as no drives, which the last udisks message covers.
    drives = udisks->copyServices().value_or(std::vector<sensors::TemperatureService>{});
  }
  if (hwmon) {
    auto services = hwmon->copyServices();
    if (services) {
      // Both lists go out in one call, so the line about no temperature sensors is written only
      // when neither has an entry.
      services->insert(services->end(), drives.begin(), drives.end());
    }
    writeTemperatureSamples(services, hwmon->suspendedDevices(), out);
  } else if (!drives.empty()) {
    writeTemperatureSamples(drives, {}, out);
  }
  if (!busDrives) {
    out << "udisks: not asked for a tree other than / (name a bus in DBUS_SYSTEM_BUS_ADDRESS to "
           "read its drives)\n";
  } else if (!sataDisk) {
    out << "udisks: not asked, the kernel lists no SATA disk that does not rotate under "
        << root.string() << "\n";
  } else if (!udisks) {
    out << "udisks: no system bus, so no SATA drive temperatures\n";
  } else if (drives.empty()) {
    out << "udisks: no drive that does not rotate and has SMART data (or UDisks2 is not running)\n";
  }
  if (auto driver =
          hwmonTree ? backend::HwmonSMCDriver::open(std::move(*hwmonTree), nullptr) : nullptr) {
    // Taken before the move, after which driver no longer holds the object. smc lives to the end
    // of this block, so the pointer stays valid for each call of the lambda.
    const backend::HwmonSMCDriver* keys = driver.get();  // owned by smc below
    sensors::SMCReader smc(std::move(driver));
    writeSMCKeys(smc, out, [keys](std::string_view key) { return keys->originOf(key); });
  } else {
    out << "smc: no controller (no hwmon chip with a fan, and no applesmc chip, under "
        << root.string() << ")\n";
  }
  return 0;
}

}  // namespace vantorel::ctl
