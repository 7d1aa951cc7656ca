/*
 * Turns an optional sensor snapshot into six rows, each holding a label key, the text to show and
 * the text to speak. The spoken form of a temperature is derived from its shown text, while fan
 * speeds are formatted again one by one. spokenReading joins a label with a spoken value.
 */
#include "presentation/reading_rows.hpp"

#include <cstdint>

#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::presentation {

namespace {

std::string spokenTemperature(const std::string& shown) {
  // This compares finished text, so a missing temperature must be formatted as exactly
  // missingValueText to be spoken as words.
  return shown == missingValueText ? localized(text_keys::noReading) : shown;
}

// Each speed on its own with the unit: the middle dot between them means nothing to a
// listener.
std::string spokenFans(const std::optional<sensors::MacSensors>& snapshot,
                       const std::string& shown) {
  if (!snapshot) {
    return localized(text_keys::noReading);
  }
  // A snapshot without fans is not a missing reading: its shown text is spoken unchanged.
  if (snapshot->fanRPM.empty()) {
    return shown;
  }
  std::string spoken;
  for (const std::int64_t rpm : snapshot->fanRPM) {
    if (!spoken.empty()) {
      spoken += ", ";
    }
    // The span covers just the loop variable, so it is valid only during this call.
    spoken += formatFanSpeeds(std::span<const std::int64_t>(&rpm, 1));
  }
  return spoken;
}

}  // namespace

std::array<ReadingRow, 6> readingRows(const std::optional<sensors::MacSensors>& snapshot) {
  const auto temperature = [&snapshot](std::string_view key,
                                       std::optional<double> sensors::MacSensors::*field) {
    const std::optional<double> celsius = snapshot ? (*snapshot).*field : std::nullopt;
    std::string shown = formatTemperature(celsius);
    std::string spoken = spokenTemperature(shown);
    return ReadingRow{key, std::move(shown), std::move(spoken)};
  };
  std::string fans = fansText(snapshot);
  // This has to run before the return statement, which moves `fans` away.
  std::string spokenFanSpeeds = spokenFans(snapshot, fans);
  return {{
      temperature(text_keys::cpu, &sensors::MacSensors::cpuCelsius),
      temperature(text_keys::gpu, &sensors::MacSensors::gpuCelsius),
      temperature(text_keys::chip, &sensors::MacSensors::chipCelsius),
      temperature(text_keys::battery, &sensors::MacSensors::batteryCelsius),
      temperature(text_keys::ssd, &sensors::MacSensors::ssdCelsius),
      {text_keys::fans, std::move(fans), std::move(spokenFanSpeeds)},
  }};
}

std::string spokenReading(std::string_view label, std::string_view spokenValue) {
  std::string spoken(label);
  spoken += ", ";
  spoken += spokenValue;
  return spoken;
}

}  // namespace vantorel::presentation
