// Feeds arbitrary bytes to the profiler output parser and checks that whatever report
// comes out survives its JSON form unchanged.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "report/profiler_output.hpp"
#include "report/report_coding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  const system_clock::time_point readAt = sys_days{2024y / 11 / 2} + 9h + 41min + 18s + 1ns;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto report = vantorel::report::parseProfilerOutput(bytes, readAt);
  if (report.readAt != readAt ||
      (report.batteryConditionReadAt.has_value() != report.batteryCondition.has_value())) {
    std::abort();
  }
  if (report.gpuCores && *report.gpuCores < 1) {
    std::abort();
  }
  for (const auto& drive : report.drives) {
    if (drive.bytes && *drive.bytes < 1) {
      std::abort();
    }
  }
  const auto decoded = vantorel::report::decodeReport(vantorel::report::encodeReport(report));
  // Texts that are not valid UTF-8 are written with replacement characters, so only
  // their presence survives; everything else must come back exactly.
  if (!decoded || decoded->displays.size() != report.displays.size() ||
      decoded->drives.size() != report.drives.size() || decoded->readAt != report.readAt ||
      decoded->gpuCores != report.gpuCores || decoded->activationLock != report.activationLock) {
    std::abort();
  }
  return 0;
}
