/*
 * Tests the two decisions that come before any temperature is read from UDisks2: whether a disk
 * could be a solid-state ATA drive, and when the source for such disks is opened. The first is
 * checked on plain facts through mayHaveSolidStateATADrive, then on whole folder trees through
 * listsSolidStateATADrive. The second drives a DiskArrivalSource with a fake watch and two
 * counting callbacks. There a change counted by the watch leads to one probe, a probe that says
 * yes leads to one try at opening, and an opened source then answers every later call in the test.
 */
#include "sensors/linux/sata_disk_probe.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_device_change_watch.hpp"
#include "fixture_tree.hpp"
#include "sensors/linux/disk_arrival_source.hpp"

namespace vantorel::sensors::linux_backend {
namespace {

using testing::FakeDeviceChangeWatch;
using testing::fixtureMachine;
using testing::ScratchTree;

// The ata1 component marks this disk as libata's, so the verdict holds even when the vendor cannot
// be read.
constexpr const char* sataPath =
    "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
constexpr const char* usbPath =
    "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/sdb";
// Neither an ata nor a usb component appears here, so only the vendor tells a SATA disk from a SAS
// one.
constexpr const char* sasPath =
    "../devices/pci0000:00/0000:00:01.0/0000:01:00.0/host0/port-0:0/end_device-0:0/"
    "target0:0:0/0:0:0:0/block/sdc";

// Doubt counts as yes: a SATA disk with unreadable rotation is accepted, while a known "1" rules
// it out.
TEST(SataDiskProbe, WhichDisksUDisks2MayReportATemperatureOf) {
  struct Case {
    const char* what;
    BlockDiskFacts disk;
    bool expected;
  };
  // USB disks are judged differently from SATA ones. A "1" for rotation is believed only with
  // removable "1": the bridge (rotational 1, removable 0) passes, the card reader (1 and 1) does
  // not. Size "0" means no medium, which rules a disk out even when rotational is "0". The last
  // row holds path parts that merely begin with ata and usb, so matching on a bare prefix would
  // wrongly accept it.
  const Case cases[] = {
      {"SATA SSD on the board's controller",
       {.name = "sda", .devicePath = sataPath, .vendor = "ATA", .rotational = "0"},
       true},
      {"SATA hard disk",
       {.name = "sda", .devicePath = sataPath, .vendor = "ATA", .rotational = "1"},
       false},
      {"SATA disk whose rotation cannot be read",
       {.name = "sda", .devicePath = sataPath, .vendor = "ATA"},
       true},
      {"ATA host in the path, vendor unreadable",
       {.name = "sda", .devicePath = sataPath, .rotational = "0"},
       true},
      {"SATA SSD behind a SAS adapter (libata's vendor)",
       {.name = "sdc", .devicePath = sasPath, .vendor = "ATA", .rotational = "0"},
       true},
      {"SAS SSD",
       {.name = "sdc", .devicePath = sasPath, .vendor = "SEAGATE", .rotational = "0"},
       false},
      {"USB-SATA bridge that hides the rotation",
       {.name = "sdb",
        .devicePath = usbPath,
        .vendor = "Samsung",
        .rotational = "1",
        .removable = "0",
        .size = "1953525168"},
       true},
      {"USB stick that says it does not rotate",
       {.name = "sdb", .devicePath = usbPath, .rotational = "0", .removable = "1", .size = "30000"},
       true},
      {"USB card reader with a card",
       {.name = "sdb",
        .devicePath = usbPath,
        .vendor = "Generic-",
        .rotational = "1",
        .removable = "1",
        .size = "62333952"},
       false},
      {"USB card reader without a card",
       {.name = "sdb", .devicePath = usbPath, .rotational = "0", .removable = "0", .size = "0"},
       false},
      {"NVMe",
       {.name = "nvme0n1", .devicePath = "../devices/pci0000:00/nvme/nvme0/nvme0n1"},
       false},
      {"virtio", {.name = "vda", .devicePath = "../devices/pci0000:00/virtio1/block/vda"}, false},
      {"a component that only starts like a host",
       {.name = "sda",
        .devicePath = "../devices/platform/ata_piix/usbfoo/block/sda",
        .vendor = "QEMU",
        .rotational = "0"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mayHaveSolidStateATADrive(c.disk), c.expected);
  }
}

// A SATA disk in a scratch tree, as the kernel lays it out: the class link into the SCSI
// device's block folder, the device's attributes beside it.
void addSataDisk(const ScratchTree& tree, const std::string& name, const std::string& rotational) {
  const std::string device = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
  // The vendor is padded with blanks to eight characters, the fixed width of the SCSI field.
  tree.write(device + "/vendor", "ATA     \n");
  tree.write(device + "/block/" + name + "/queue/rotational", rotational + "\n");
  tree.write(device + "/block/" + name + "/removable", "0\n");
  // Resolved from the disk's own folder: three steps up reach target0:0:0, and 0:0:0:0 leads back
  // down to the device.
  tree.link(device + "/block/" + name + "/device", "../../../0:0:0:0");
  // substr(4) drops "sys/", which gives "../devices/pci0000:00/...", a target relative to
  // sys/block in the same form as sataPath.
  tree.link("sys/block/" + name, "../" + device.substr(4) + "/block/" + name);
}

TEST(SataDiskProbe, ReadsTheTreesBlockFolder) {
  EXPECT_TRUE(listsSolidStateATADrive(fixtureMachine("k8temp-desktop").string()));
  // NVMe only, and no block folder at all.
  EXPECT_FALSE(listsSolidStateATADrive(fixtureMachine("intel-laptop").string()));

  ScratchTree tree("intel-laptop");
  tree.link("sys/block/nvme0n1", "../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1");
  tree.link("sys/block/loop0", "../devices/virtual/block/loop0");
  // The order matters: with the rotating sda alone the answer must stay false, and adding sdb,
  // which does not rotate, must turn it. One suitable disk is enough, whatever else is listed.
  addSataDisk(tree, "sda", "1");
  EXPECT_FALSE(listsSolidStateATADrive(tree.root().string())) << "a hard disk only";
  addSataDisk(tree, "sdb", "0");
  EXPECT_TRUE(listsSolidStateATADrive(tree.root().string()));
}

// A source with one sample.
class ListedSource : public TemperatureSampleSource {
 public:
  // One default-made service is enough to tell a passed-through answer from nullopt or an empty
  // list.
  std::optional<std::vector<TemperatureService>> copyServices() override {
    return std::vector<TemperatureService>(1);
  }
};

TEST(DiskArrivalSource, OpensTheSourceOnceTheDiskComes) {
  auto watch = std::make_shared<FakeDeviceChangeWatch>();
  // The callbacks capture these by reference, so the test can change what they answer between
  // calls and count how often they run.
  bool present = false;
  int probes = 0;
  int opens = 0;
  bool openFails = false;
  DiskArrivalSource source(
      watch,
      [&] {
        ++probes;
        return present;
      },
      [&]() -> std::unique_ptr<TemperatureSampleSource> {
        ++opens;
        if (openFails) {
          return nullptr;
        }
        return std::make_unique<ListedSource>();
      });

  EXPECT_EQ(source.copyServices(), std::nullopt);
  EXPECT_EQ(probes, 0) << "nothing came yet: the disks are not looked at";

  watch->deviceCameOrWent();  // something else came
  EXPECT_EQ(source.copyServices(), std::nullopt);
  // The second call finds no new change, so the probe count stays at 1.
  EXPECT_EQ(source.copyServices(), std::nullopt);
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(opens, 0);

  present = true;
  openFails = true;
  watch->deviceCameOrWent();
  // The disk is there but opening gives null, so the caller still gets nullopt and the change is
  // used up.
  EXPECT_EQ(source.copyServices(), std::nullopt);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(source.copyServices(), std::nullopt);
  EXPECT_EQ(opens, 1) << "asked again only after the next change";

  openFails = false;
  watch->deviceCameOrWent();
  EXPECT_EQ(source.copyServices()->size(), 1U);
  watch->deviceCameOrWent();
  EXPECT_EQ(source.copyServices()->size(), 1U);
  EXPECT_EQ(opens, 2) << "opened once, then passed through";
  // One probe for each of the first three changes; the fourth comes after the source is open and
  // causes none.
  EXPECT_EQ(probes, 3);
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
