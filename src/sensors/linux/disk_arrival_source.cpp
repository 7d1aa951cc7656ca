/*
 * Stands in for a source that is opened late, and hands copies straight through once it is open.
 */
#include "sensors/linux/disk_arrival_source.hpp"

#include <utility>

namespace vantorel::sensors::linux_backend {

DiskArrivalSource::DiskArrivalSource(std::shared_ptr<DeviceChangeWatch> watch,
                                     std::function<bool()> present,
                                     std::function<std::unique_ptr<TemperatureSampleSource>()> open)
    : schedule_(std::move(watch)), present_(std::move(present)), open_(std::move(open)) {}

std::optional<std::vector<TemperatureService>> DiskArrivalSource::copyServices() {
  // The order matters: an open source skips the watch, and listingDue uses up the change, so
  // present_ is asked once per change.
  if (!source_ && schedule_.watched() && schedule_.listingDue() && present_()) {
    source_ = open_();
  }
  if (!source_) {
    return std::nullopt;
  }
  return source_->copyServices();
}

}  // namespace vantorel::sensors::linux_backend
