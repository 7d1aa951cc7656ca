/*
 * Decides whether a sysfs tree lists a disk worth asking UDisks2 about. The walk over sys/block
 * gathers each "sd" entry's attributes into a BlockDiskFacts of views and stops at the first disk
 * the rule accepts. The rule itself opens no file and works on those texts alone; an attribute
 * that could not be read reaches it as absent instead of ending the walk.
 */
#include "sensors/linux/sata_disk_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "sensors/linux/sysfs_file.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

// Whether a component of `path` is `prefix` followed by a number only ("ata1", "usb2").
bool hasNumberedComponent(std::string_view path, std::string_view prefix) {
  std::size_t start = 0;
  // After the last component start becomes size + 1, which ends the loop: "ata1/host0" gives
  // starts 0, 5 and 11.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    // The size test demands at least one digit, so neither "ata" nor "ata1x" matches.
    if (component.size() > prefix.size() && component.starts_with(prefix) &&
        component.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

bool mayHaveSolidStateATADrive(const BlockDiskFacts& disk) {
  if (!disk.name.starts_with("sd")) {
    return false;
  }
  // An absent attribute counts as not rotating, so such a disk is still asked about.
  const bool rotates = disk.rotational == "1";
  // Tested before the ATA rule, so a USB disk whose vendor reads "ATA" is still judged here.
  if (hasNumberedComponent(disk.devicePath, "usb")) {
    if (disk.size == "0") {
      return false;  // a reader or a bay without a medium
    }
    return !rotates || disk.removable != "1";
  }
  const bool ata = disk.vendor == "ATA" || hasNumberedComponent(disk.devicePath, "ata");
  return ata && !rotates;
}

bool listsSolidStateATADrive(const std::string& root) {
  const std::string folder = (root == "/" ? std::string() : root) + "/sys/block";
  const auto blocks = FolderHandle::listable(AT_FDCWD, folder.c_str());
  const auto entries = listFolder(blocks);
  if (!entries) {
    return false;
  }
  for (const auto& name : *entries) {
    if (!name.starts_with("sd")) {
      continue;
    }
    std::array<char, PATH_MAX> target;  // only the bytes readlinkat wrote are read
    // The link's text is wanted, not its target; if it cannot be read, only the vendor can still
    // show ATA.
    const ssize_t n = ::readlinkat(blocks.fd(), name.c_str(), target.data(), target.size() - 1);
    const FolderHandle disk(blocks.fd(), name.c_str());
    if (!disk.valid()) {
      continue;
    }
    const auto vendor = readSysfsTextAt(disk.fd(), "device/vendor");
    const auto rotational = readSysfsTextAt(disk.fd(), "queue/rotational");
    const auto removable = readSysfsTextAt(disk.fd(), "removable");
    const auto size = readSysfsTextAt(disk.fd(), "size");
    // Takes a reference because the views point into the four strings above, which must outlive
    // facts.
    const auto view = [](const std::optional<std::string>& text) {
      return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    const BlockDiskFacts facts{
        .name = name,
        .devicePath = n > 0 ? std::string_view(target.data(), static_cast<std::size_t>(n))
                            : std::string_view(),
        .vendor = view(vendor),
        .rotational = view(rotational),
        .removable = view(removable),
        .size = view(size),
    };
    if (mayHaveSolidStateATADrive(facts)) {
      return true;
    }
  }
  return false;
}

}  // namespace vantorel::sensors::linux_backend
