/*
 * Tests the table that gathers what UDisks2 tells about drives and turns it into temperature
 * services. Facts arrive per object path and interface, through addInterface, changeProperties and
 * removeInterface, and services() lists the drives that have both interfaces and a rotation rate
 * known to be 0. The tests feed these calls directly, with no bus, in the orders that signals
 * could bring them.
 */
#include "sensors/linux/udisks_drive_table.hpp"

#include <gtest/gtest.h>

namespace vantorel::sensors::linux_backend {
namespace {

constexpr UDisksInterface drive = UDisksInterface::drive;
constexpr UDisksInterface ata = UDisksInterface::ata;
const std::string ssd = "/org/freedesktop/UDisks2/drives/SSD_1";

// Each helper fills only the properties its own interface carries, so a test must add both before
// a drive can be listed.
UDisksProperties driveProperties(const char* model, int rotationRate) {
  return {.model = model, .rotationRate = rotationRate, .smartTemperatureKelvin = std::nullopt};
}

UDisksProperties kelvin(double value) {
  return {.model = std::nullopt, .rotationRate = std::nullopt, .smartTemperatureKelvin = value};
}

// A failed EXPECT does not end the test, so the empty list is still guarded before indexing.
std::optional<double> celsiusOf(const UDisksDriveTable& table) {
  const auto services = table.services();
  EXPECT_EQ(services.size(), 1U);
  return services.empty() ? std::nullopt : services[0].celsius;
}

TEST(UDisksDriveTable, ConvertsKelvinToTheMillidegree) {
  struct Case {
    double kelvin;
    std::optional<double> celsius;
  };
  // 321.6504 K less 273.15 is 48.5004, which rounds to 48.5. Rounding also removes floating-point
  // residue, so exact comparison works. 273.15 K must give a real 0.0, while 0 K and below give a
  // listed drive without a value.
  const Case cases[] = {
      {310.15, 37.0},  // whole degrees, as UDisks2 gives them, come out whole
      {273.15, 0.0},      {253.15, -20.0}, {321.6504, 48.5}, {0, std::nullopt},  // unknown
      {-5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kelvin);
    UDisksDriveTable table;
    table.addInterface(ssd, drive, driveProperties("SSD", 0));
    table.addInterface(ssd, ata, kelvin(c.kelvin));
    EXPECT_EQ(celsiusOf(table), c.celsius);
  }
}

TEST(UDisksDriveTable, NeedsBothInterfacesAndNoRotation) {
  UDisksDriveTable table;
  table.addInterface(ssd, ata, kelvin(310.15));
  EXPECT_TRUE(table.services().empty());  // rotation not known yet
  table.addInterface(ssd, drive, driveProperties("SSD", 5400));
  EXPECT_TRUE(table.services().empty());
  // The temperature stored earlier shows up as soon as the rate becomes 0; it need not be sent
  // again.
  table.changeProperties(ssd, drive, {.model = std::nullopt, .rotationRate = 0}, {});
  EXPECT_EQ(celsiusOf(table), 37.0);
  // The last argument names properties that lost their value. An unknown rate hides the drive,
  // just as a rotating one is hidden.
  table.changeProperties(ssd, drive, {}, {"RotationRate"});
  EXPECT_TRUE(table.services().empty());
}

TEST(UDisksDriveTable, ChangesApplyOnlyToInterfacesTheDriveHas) {
  UDisksDriveTable table;
  table.changeProperties(ssd, ata, kelvin(310.15), {});  // unknown object
  EXPECT_TRUE(table.empty());
  table.addInterface(ssd, drive, driveProperties("SSD", 0));
  // This change is dropped, not kept for later: once the interface is added without properties,
  // the drive is listed with no temperature.
  table.changeProperties(ssd, ata, kelvin(310.15), {});  // no Drive.Ata yet
  table.addInterface(ssd, ata, {});
  ASSERT_EQ(table.services().size(), 1U);
  EXPECT_EQ(table.services()[0].celsius, std::nullopt);
  table.changeProperties(ssd, ata, kelvin(315.15), {});
  EXPECT_EQ(celsiusOf(table), 42.0);
  // Losing the temperature only empties the value; unlike a lost rotation rate, it leaves the
  // drive listed.
  table.changeProperties(ssd, ata, {}, {"SmartTemperature"});
  EXPECT_EQ(celsiusOf(table), std::nullopt);
}

TEST(UDisksDriveTable, ForgetsADriveWithItsLastInterface) {
  UDisksDriveTable table;
  table.addInterface(ssd, drive, driveProperties("SSD", 0));
  table.addInterface(ssd, ata, kelvin(310.15));
  table.removeInterface(ssd, ata);
  EXPECT_TRUE(table.services().empty());
  EXPECT_FALSE(table.empty());
  // Only the ATA side is added again; model and rate were kept with the interface that stayed, so
  // the drive is listed at once with 311.15 - 273.15 = 38.
  table.addInterface(ssd, ata, kelvin(311.15));  // SMART comes back
  EXPECT_EQ(celsiusOf(table), 38.0);
  table.removeInterface(ssd, ata);
  table.removeInterface(ssd, drive);
  EXPECT_TRUE(table.empty());
}

TEST(UDisksDriveTable, NamesDrivesByModelInPathOrder) {
  UDisksDriveTable table;
  const std::string b = "/org/freedesktop/UDisks2/drives/B";
  const std::string a = "/org/freedesktop/UDisks2/drives/A_serial";
  // B is added before A_serial but must be listed after it, since the order follows the object
  // path and not arrival. The blanks around the model must not reach the name.
  table.addInterface(b, drive, driveProperties(" Samsung SSD 860 EVO 500GB ", 0));
  table.addInterface(b, ata, kelvin(300.15));
  table.addInterface(a, drive, driveProperties("", 0));
  table.addInterface(a, ata, kelvin(301.15));
  const auto services = table.services();
  ASSERT_EQ(services.size(), 2U);
  EXPECT_EQ(services[0].product, "NAND udisks A_serial");  // no model: the object's name
  EXPECT_EQ(services[0].origin, a);
  EXPECT_EQ(services[1].product, "NAND udisks Samsung SSD 860 EVO 500GB");
  EXPECT_EQ(services[1].origin, b);
  table.clear();
  EXPECT_TRUE(table.services().empty());
}

}  // namespace
}  // namespace vantorel::sensors::linux_backend
