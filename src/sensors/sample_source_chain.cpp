/*
 * Merges the service lists of several sources by asking each in turn and appending what it
 * returns. chainSources drops null sources first, which copyServices relies on because it calls
 * every source unchecked.
 */
#include "sensors/sample_source_chain.hpp"

#include <iterator>
#include <utility>

namespace vantorel::sensors {

SampleSourceChain::SampleSourceChain(std::vector<std::unique_ptr<TemperatureSampleSource>> sources)
    : sources_(std::move(sources)) {}

std::optional<std::vector<TemperatureService>> SampleSourceChain::copyServices() {
  std::optional<std::vector<TemperatureService>> all;
  for (const auto& source : sources_) {
    auto services = source->copyServices();
    if (!services) {
      continue;
    }
    // The first list that is present is taken over even if empty, so an empty result differs from
    // an absent one.
    if (!all) {
      all = std::move(services);
    } else {
      all->insert(all->end(), std::make_move_iterator(services->begin()),
                  std::make_move_iterator(services->end()));
    }
  }
  return all;
}

std::unique_ptr<TemperatureSampleSource> chainSources(
    std::vector<std::unique_ptr<TemperatureSampleSource>> sources) {
  std::erase(sources, nullptr);
  if (sources.empty()) {
    return nullptr;
  }
  if (sources.size() == 1) {
    return std::move(sources.front());
  }
  return std::make_unique<SampleSourceChain>(std::move(sources));
}

}  // namespace vantorel::sensors
