#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sensors/linux/device_change_watch.hpp"
#include "sensors/temperature_sample_source.hpp"

namespace vantorel::sensors::linux_backend {

// The drives of a source that is worth opening only once a certain disk is there (the
// UDisks2 drives, once the kernel lists a SATA disk that does not rotate): until then it
// holds no samples and costs one look at the watch per copy; after the watch counted a
// device change it asks `present` again, and once that holds it opens the source with
// `open` and passes its samples on from then on (a source that cannot be opened is asked
// for again after the next change). Not thread-safe: the reader calls it under its lock.
class DiskArrivalSource final : public TemperatureSampleSource {
 public:
  DiskArrivalSource(std::shared_ptr<DeviceChangeWatch> watch, std::function<bool()> present,
                    std::function<std::unique_ptr<TemperatureSampleSource>()> open);

  std::optional<std::vector<TemperatureService>> copyServices() override;

 private:
  ListingSchedule schedule_;
  std::function<bool()> present_;
  std::function<std::unique_ptr<TemperatureSampleSource>()> open_;
  std::unique_ptr<TemperatureSampleSource> source_;
};

}  // namespace vantorel::sensors::linux_backend
