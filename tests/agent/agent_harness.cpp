// The agent as the program runs it, with knobs that only tests need: shorter idle
// intervals and a sensor source that takes its time. The shipped program has none of
// these; everything else (sockets, protocol, reader over the fixture sysfs tree) is the
// same code.
//
//   vantorel-agent-harness [--idle-check SECONDS] [--idle-limit SECONDS]
//                          [--read-delay SECONDS] [--admit-same-user]
//                          [--profiler PATH] [--profiler-time-limit SECONDS]
//                          [--trust FOLDER]
//
// --admit-same-user lets in every peer of the agent's own user, signed or not, so that
// tests can speak raw bytes to the agent from their own process. --profiler runs PATH
// in the system profiler's place. --trust reads the trust anchors from FOLDER (may be
// given more than once) instead of the program's own folders.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "agent/activation_lock_profiler.hpp"
#include "agent/linux/same_user_admission.hpp"
#include "agent/run_agent.hpp"
#include "sensors/hid_temperature_reader.hpp"
#include "sensors/linux/hwmon_sample_source.hpp"
#include "sensors/linux/hwmon_smc_driver.hpp"
#include "sensors/linux/sysfs_root.hpp"
#include "sensors/smc_reader.hpp"

namespace {

using namespace vantorel;

// Lists the machine's services only after a pause, like a slow driver.
class SlowSource final : public sensors::TemperatureSampleSource {
 public:
  SlowSource(std::unique_ptr<sensors::TemperatureSampleSource> inner,
             std::chrono::duration<double> delay)
      : inner_(std::move(inner)), delay_(delay) {}

  std::optional<std::vector<sensors::TemperatureService>> copyServices() override {
    std::this_thread::sleep_for(delay_);
    return inner_ ? inner_->copyServices() : std::vector<sensors::TemperatureService>{};
  }

 private:
  std::unique_ptr<sensors::TemperatureSampleSource> inner_;
  std::chrono::duration<double> delay_;
};

bool readSeconds(std::string_view text, double& seconds) {
  char* end = nullptr;
  const std::string copy(text);
  seconds = std::strtod(copy.c_str(), &end);
  return end != copy.c_str() && *end == '\0' && seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  agent::AgentRunOptions options;
  double readDelay = 0;
  std::string profiler;
  double profilerTimeLimit = report::profilerTimeLimit.count();
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--admit-same-user") {
      options.settings.admission = std::make_shared<agent::linux_backend::SameUserAdmission>();
      continue;
    }
    if ((name == "--profiler" || name == "--trust") && i + 1 < argc) {
      if (name == "--profiler") {
        profiler = argv[++i];
      } else {
        options.trustFolders.emplace_back(argv[++i]);
      }
      continue;
    }
    double value = 0;
    if (i + 1 >= argc || !readSeconds(argv[i + 1], value)) {
      std::fprintf(stderr, "vantorel-agent-harness: %s needs a number of seconds\n", argv[i]);
      return 2;
    }
    ++i;
    if (name == "--idle-check") {
      options.settings.idleCheckInterval = value;
    } else if (name == "--idle-limit") {
      options.settings.idleLimit = value;
    } else if (name == "--read-delay") {
      readDelay = value;
    } else if (name == "--profiler-time-limit") {
      profilerTimeLimit = value;
    } else {
      std::fprintf(stderr, "vantorel-agent-harness: unknown option %s\n", name.data());
      return 2;
    }
  }
  if (!profiler.empty()) {
    options.settings.activationLock = std::make_shared<agent::ProfilerActivationLock>(
        profiler, std::chrono::duration<double>(profilerTimeLimit));
  }
  if (readDelay > 0) {
    options.makeReader = [readDelay] {
      const auto root = sensors::linux_backend::sysfsRoot();
      auto hid = std::make_unique<sensors::HIDTemperatureReader>(
          std::make_unique<SlowSource>(sensors::linux_backend::openHwmonSampleSource(root),
                                       std::chrono::duration<double>(readDelay)));
      std::unique_ptr<sensors::SMCReader> smc;
      if (auto driver = sensors::linux_backend::openHwmonSMCDriver(root)) {
        smc = std::make_unique<sensors::SMCReader>(std::move(driver));
      }
      return std::make_unique<sensors::SensorReader>(std::move(hid), std::move(smc));
    };
  }
  return agent::runAgent(std::move(options));
}
