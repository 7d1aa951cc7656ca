/*
 * Checks how several temperature sources are joined into one. Fixed sources hand back a canned
 * list, or nullopt for a source that cannot list; they are moved into a SampleSourceChain, and the
 * joined list is compared by product name. chainSources is tested apart: it leaves out null
 * sources and returns a lone one unwrapped.
 */
#include "sensors/sample_source_chain.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vantorel::sensors {
namespace {

class FixedSource : public TemperatureSampleSource {
 public:
  explicit FixedSource(std::optional<std::vector<TemperatureService>> services)
      : services_(std::move(services)) {}
  std::optional<std::vector<TemperatureService>> copyServices() override { return services_; }

 private:
  std::optional<std::vector<TemperatureService>> services_;
};

using Services = std::optional<std::vector<TemperatureService>>;

std::unique_ptr<TemperatureSampleSource> fixed(Services services) {
  return std::make_unique<FixedSource>(std::move(services));
}

// An absent list and an empty one both give no names, so a caller has to check has_value() as well
// to tell them apart.
std::vector<std::string> namesOf(const Services& services) {
  std::vector<std::string> names;
  for (const auto& service : services.value_or(std::vector<TemperatureService>{})) {
    names.push_back(service.product.value_or("?"));
  }
  return names;
}

TEST(SampleSourceChain, ListsEverySourceInOrderAndIsAbsentOnlyWhenAllAre) {
  struct Case {
    const char* what;
    std::vector<Services> sources;
    bool present;
    std::vector<std::string> names;
  };
  const std::vector<TemperatureService> hwmon{{.product = "tdie k10temp Tctl", .celsius = 50},
                                              {.product = "acpitz temp1", .celsius = 40}};
  const std::vector<TemperatureService> udisks{{.product = "NAND udisks SSD", .celsius = 37}};
  // One nullopt does not hide the services of the other source; the result is absent only when
  // both are nullopt.
  const Case cases[] = {
      {"both", {hwmon, udisks}, true, {"tdie k10temp Tctl", "acpitz temp1", "NAND udisks SSD"}},
      {"the first cannot list", {std::nullopt, udisks}, true, {"NAND udisks SSD"}},
      {"the second has none",
       {hwmon, std::vector<TemperatureService>{}},
       true,
       {"tdie k10temp Tctl", "acpitz temp1"}},
      {"neither can list", {std::nullopt, std::nullopt}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<TemperatureSampleSource>> sources;
    for (const auto& services : c.sources) {
      // The case table is const, so the list is copied into the source rather than moved out of
      // the table.
      sources.push_back(fixed(services));
    }
    SampleSourceChain chain(std::move(sources));
    const auto services = chain.copyServices();
    EXPECT_EQ(services.has_value(), c.present);
    EXPECT_EQ(namesOf(services), c.names);
  }
}

TEST(SampleSourceChain, ChainsOnlyTheSourcesThatExist) {
  std::vector<std::unique_ptr<TemperatureSampleSource>> none;
  none.push_back(nullptr);
  none.push_back(nullptr);
  EXPECT_EQ(chainSources(std::move(none)), nullptr);

  std::vector<std::unique_ptr<TemperatureSampleSource>> one;
  one.push_back(nullptr);
  auto only = fixed(std::vector<TemperatureService>{{.product = "a", .celsius = 1}});
  // Taken before the move, which leaves `only` null. Moving a unique_ptr keeps the object's
  // address, so the result can be compared with it.
  const TemperatureSampleSource* onlyAddress = only.get();
  one.push_back(std::move(only));
  const auto chained = chainSources(std::move(one));
  EXPECT_EQ(chained.get(), onlyAddress);  // the source itself, no chain around it
}

}  // namespace
}  // namespace vantorel::sensors
