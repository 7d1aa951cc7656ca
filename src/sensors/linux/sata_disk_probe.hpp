#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::sensors::linux_backend {

// What the kernel shows of one disk under sys/block: its name ("sda"), where its link
// leads ("../devices/pci0000:00/0000:00:17.0/ata1/host0/.../block/sda"), and its
// device/vendor, queue/rotational, removable and size attributes (absent when they
// cannot be read).
struct BlockDiskFacts {
  std::string_view name;
  std::string_view devicePath;
  std::optional<std::string_view> vendor;
  std::optional<std::string_view> rotational;
  std::optional<std::string_view> removable;
  std::optional<std::string_view> size;
};

// Whether UDisks2 may report a SMART temperature of a drive that does not rotate for
// this disk, so that it is worth asking:
//   - a SCSI disk ("sd*") that libata drives (a path through an "ataN" host, or the
//     vendor "ATA" that libata gives every disk, also behind a SAS adapter) and that the
//     kernel does not know to rotate (queue/rotational not "1");
//   - a SCSI disk behind USB (a path through a "usbN" bus) with a medium, that does not
//     rotate or is not removable: a USB-SATA bridge often hides the rotation rate from
//     the kernel (which then says it rotates) while UDisks2 reads the drive's own
//     identify data through it. Card readers and most sticks say they are removable.
// NVMe, virtio, MMC, loop and RAM disks never count: UDisks2 reports no SMART data of them.
bool mayHaveSolidStateATADrive(const BlockDiskFacts& disk);

// Whether the kernel of the tree under `root` (a folder standing for "/", as
// resolvedRoot gives it) lists a disk for which mayHaveSolidStateATADrive holds. A tree
// without sys/block has none. Reads a handful of small files per SCSI disk and nothing
// for the other block devices.
bool listsSolidStateATADrive(const std::string& root);

}  // namespace vantorel::sensors::linux_backend
