#include "presentation/reading_rows.hpp"

#include "presentation/formatting.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::presentation {

std::array<ReadingRow, 6> readingRows(const std::optional<sensors::MacSensors>& snapshot) {
  const auto temperature = [&snapshot](std::optional<double> sensors::MacSensors::*field) {
    return formatTemperature(snapshot ? (*snapshot).*field : std::nullopt);
  };
  return {{
      {text_keys::cpu, temperature(&sensors::MacSensors::cpuCelsius)},
      {text_keys::gpu, temperature(&sensors::MacSensors::gpuCelsius)},
      {text_keys::chip, temperature(&sensors::MacSensors::chipCelsius)},
      {text_keys::battery, temperature(&sensors::MacSensors::batteryCelsius)},
      {text_keys::ssd, temperature(&sensors::MacSensors::ssdCelsius)},
      {text_keys::fans, fansText(snapshot)},
  }};
}

}  // namespace vantorel::presentation
