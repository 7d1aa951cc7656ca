#include "ctl/samples_command.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "sensors/memory_smc_driver.hpp"

namespace vantorel::ctl {
namespace {

using sensors::TemperatureService;

TEST(SamplesCommand, ListsEveryTemperatureServiceAsRead) {
  std::ostringstream out;
  writeTemperatureSamples(
      std::vector<TemperatureService>{
          {.product = "tdie k10temp Tctl", .celsius = 61.25},
          {.product = "NAND nvme Composite", .celsius = std::nullopt},
          {.product = "odd \"label\"\t", .celsius = -0.5},
      },
      {"amdgpu (/sys/devices/pci0000:00/0000:0c:00.0)"}, out);
  EXPECT_EQ(out.str(),
            "hid \"tdie k10temp Tctl\" 61.25 °C\n"
            "hid \"NAND nvme Composite\" unreadable\n"
            "hid \"odd \\\"label\\\"\\x09\" -0.5 °C\n"
            "hid suspended amdgpu (/sys/devices/pci0000:00/0000:0c:00.0): not read\n");
}

TEST(SamplesCommand, SaysWhenThereIsNothingToList) {
  std::ostringstream none;
  writeTemperatureSamples(std::vector<TemperatureService>{}, {}, none);
  EXPECT_EQ(none.str(), "hid: no temperature sensors\n");
  std::ostringstream unlisted;
  writeTemperatureSamples(std::nullopt, {}, unlisted);
  EXPECT_EQ(unlisted.str(), "hid: the temperature services cannot be listed\n");
}

TEST(SamplesCommand, WalksTheKeyTableWithTypesAndValues) {
  auto driver = std::make_unique<sensors::MemorySMCDriver>();
  driver->setUInt32("#KEY", 6);
  driver->setFloat("F0Ac", 1999.5F);
  driver->setFloat("TC0P", 52.3F);  // written as the float it is, not 52.29999923706055
  driver->set("TB0T", {"sp78", {0x2D, 0x80}});
  driver->setUInt8("FNum", 1);
  driver->setFloat("F1Ac", 1000);
  driver->failReads("F1Ac");
  // A short key comes back from the table as "\0\0AB", a name the table does not know
  // again: its line says so, with the NUL bytes visible, and the walk goes on.
  driver->set("AB", {"ui8 ", {7}});
  sensors::SMCReader smc(std::move(driver));
  std::ostringstream out;
  writeSMCKeys(smc, out);
  // Six of the seven keys in table order: "#KEY" says six.
  EXPECT_EQ(out.str(),
            "smc \"#KEY\" \"ui32\" 6\n"
            "smc \"\\x00\\x00AB\": no key info\n"
            "smc \"F0Ac\" \"flt \" 1999.5\n"
            "smc \"F1Ac\" \"flt \" unreadable\n"
            "smc \"FNum\" \"ui8 \" 1\n"
            "smc \"TB0T\" \"sp78\" 45.5\n");
}

TEST(SamplesCommand, SaysWhenTheKeyTableCannotBeListed) {
  auto driver = std::make_unique<sensors::MemorySMCDriver>();
  driver->setUInt32("#KEY", 20000);
  sensors::SMCReader smc(std::move(driver));
  std::ostringstream out;
  writeSMCKeys(smc, out);
  EXPECT_EQ(out.str(),
            "smc: the key table cannot be listed (\"#KEY\" unreadable or out of range)\n");
}

}  // namespace
}  // namespace vantorel::ctl
