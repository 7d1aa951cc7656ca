#include <CLI/CLI.hpp>
#include <iostream>

#include "ctl/call_command.hpp"
#include "ctl/report_command.hpp"
#include "ctl/samples_command.hpp"
#include "ctl/snapshot_command.hpp"
#include "sensors/linux/sysfs_root.hpp"
#include "sensors/sensor_reader.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Reads this machine's temperature sensors and fans, and talks to the agent."};
  app.require_subcommand(1);

  auto* snapshot = app.add_subcommand("snapshot", "Print one snapshot as JSON");
  auto* samples = app.add_subcommand(
      "samples", "List every temperature sample and SMC key this machine offers, one a line");

  auto* call = app.add_subcommand("call", "Call the agent and print its reply as one JSON line");
  std::string callService;
  std::string callMethod;
  call->add_option("service", callService, "app or widgets")
      ->required()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(vantorel::ctl::callServices),
                                                     std::end(vantorel::ctl::callServices))));
  call->add_option("method", callMethod,
                   "Version, ReadSensors, ReadActivationLock or ReleaseVersion")
      ->required()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(vantorel::ctl::callMethods),
                                                     std::end(vantorel::ctl::callMethods))));

  auto* report = app.add_subcommand(
      "report", "Parse system_profiler -xml output and print the hardware report as JSON");
  std::string reportFile;
  report->add_option("file", reportFile, "profiler output to read; standard input when absent");

  CLI11_PARSE(app, argc, argv);

  if (snapshot->parsed()) {
    vantorel::sensors::SensorReader reader;
    return vantorel::ctl::runSnapshot(reader, std::cout, std::cerr);
  }
  if (samples->parsed()) {
    return vantorel::ctl::runSamples(vantorel::sensors::linux_backend::sysfsRoot(), std::cout);
  }
  if (call->parsed()) {
    return vantorel::ctl::runCall(callService, callMethod, std::cout, std::cerr);
  }
  if (report->parsed()) {
    return vantorel::ctl::runReport(reportFile, std::cin, std::cout, std::cerr);
  }
  return 1;
}
