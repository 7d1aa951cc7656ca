/*
 * Checks how the temperature reader turns a source's service list into named samples, using a
 * source whose list is fixed in advance. The reader filters out incomplete entries but leaves
 * order, duplicates and odd values alone.
 */
#include "sensors/hid_temperature_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vantorel::sensors {
namespace {

// Returns the same list on every call and counts the calls; nullopt stands for services that could
// not be listed.
class ListedSource : public TemperatureSampleSource {
 public:
  explicit ListedSource(std::optional<std::vector<TemperatureService>> services)
      : services_(std::move(services)) {}
  std::optional<std::vector<TemperatureService>> copyServices() override {
    ++listings;
    return services_;
  }
  int listings = 0;

 private:
  std::optional<std::vector<TemperatureService>> services_;
};

TEST(HIDTemperatureReader, KeepsServicesWithNameAndTemperatureInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  HIDTemperatureReader reader(std::make_unique<ListedSource>(std::vector<TemperatureService>{
      {"tdie k10temp Tctl", 51.5},
      {std::nullopt, 40},                     // no product: skipped
      {"NAND nvme Composite", std::nullopt},  // unreadable: skipped
      {"tdie k10temp Tctl", 51.5},            // duplicates stay
      {"hot", 500},                           // implausible values pass through
      {"nan", nan},
  }));
  const auto samples = reader.readAll();
  // Six services go in and two are dropped. The assertion stops the test before the indexing below
  // could run past a shorter list.
  ASSERT_EQ(samples.size(), 4U);
  EXPECT_EQ(samples[0], (HIDTemperature{"tdie k10temp Tctl", 51.5}));
  EXPECT_EQ(samples[1], samples[0]);
  EXPECT_EQ(samples[2], (HIDTemperature{"hot", 500}));
  EXPECT_EQ(samples[3].name, "nan");
  // NaN is unequal even to itself, so this sample cannot be compared as a whole like the others.
  EXPECT_TRUE(std::isnan(samples[3].celsius));
}

TEST(HIDTemperatureReader, UnlistableServicesGiveAnEmptyList) {
  auto source = std::make_unique<ListedSource>(std::nullopt);
  // The pointer is taken before ownership moves into the reader, and it is used only while the
  // reader still exists.
  ListedSource* s = source.get();
  HIDTemperatureReader reader(std::move(source));
  EXPECT_TRUE(reader.readAll().empty());
  EXPECT_TRUE(reader.readAll().empty());
  EXPECT_EQ(s->listings, 2);  // listed anew on every call
}

}  // namespace
}  // namespace vantorel::sensors
