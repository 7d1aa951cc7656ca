/*
 * Reads one snapshot, renders it as metrics text, and either prints it or replaces the metrics
 * file in the given folder.
 */
#include "ctl/metrics_command.hpp"

#include <chrono>
#include <ostream>

#include "ctl/metrics_text.hpp"
#include "platform/linux/atomic_file.hpp"

namespace vantorel::ctl {

int runMetrics(sensors::SensorReader& reader,
               const std::optional<std::filesystem::path>& textfileFolder, std::ostream& out,
               std::ostream& err) {
  const std::string text = metricsText(reader.readSnapshot(std::chrono::system_clock::now()));
  if (!textfileFolder) {
    out << text;
    return 0;
  }
  // The text is complete before the file is touched. A returned value means failure; success
  // returns nothing and prints nothing.
  if (const auto failure =
          platform::linux_backend::replaceFile(*textfileFolder, metricsFileName, text)) {
    err << "vantorel-sensorsctl: " << failure->message << '\n';
    return 1;
  }
  return 0;
}

}  // namespace vantorel::ctl
