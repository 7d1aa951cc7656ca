#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors {

// Several sources as one: the services of each, in the order the sources are given.
class SampleSourceChain : public TemperatureSampleSource {
 public:
  explicit SampleSourceChain(std::vector<std::unique_ptr<TemperatureSampleSource>> sources);

  // Absent only when no source can list its services.
  std::optional<std::vector<TemperatureService>> copyServices() override;

 private:
  std::vector<std::unique_ptr<TemperatureSampleSource>> sources_;
};

// The sources that exist (null ones left out) as one: null when none does, the one
// source itself when only one does.
std::unique_ptr<TemperatureSampleSource> chainSources(
    std::vector<std::unique_ptr<TemperatureSampleSource>> sources);

}  // namespace vantorel::sensors
