#include <CLI/CLI.hpp>
#include <iostream>

#include "agent/identity/linux/trust_folder.hpp"
#include "ctl/call_command.hpp"
#include "ctl/report_command.hpp"
#include "ctl/samples_command.hpp"
#include "ctl/sign_command.hpp"
#include "ctl/snapshot_command.hpp"
#include "ctl/verify_command.hpp"
#include "sensors/linux/sysfs_root.hpp"
#include "sensors/sensor_reader.hpp"

namespace {

constexpr int usageErrorStatus = 2;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Reads this machine's temperature sensors and fans, and talks to the agent."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "vantorel-sensorsctl " VANTOREL_VERSION);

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

  auto* sign =
      app.add_subcommand("sign", "Sign a client program: writes EXECUTABLE.codesign beside it");
  vantorel::ctl::SignOptions signOptions;
  std::string signChain;
  sign->add_option("--identifier", signOptions.identifier,
                   "signing identifier, e.g. com.example.app")
      ->required();
  sign->add_option("--team", signOptions.team, "team identifier, e.g. 5KD2WX7TMR")->required();
  sign->add_option("--cert", signOptions.certificate, "leaf certificate (PEM)")->required();
  sign->add_option("--key", signOptions.key, "the leaf's private key (PEM, unencrypted)")
      ->required();
  sign->add_option("--chain", signChain, "intermediate certificates (PEM)");
  sign->add_option("executable", signOptions.executable, "the program to sign")->required();

  auto* verify = app.add_subcommand(
      "verify", "Show a client program's code identity and which services would admit it");
  std::string verifyExecutable;
  std::string verifyTrust;
  verify->add_option("executable", verifyExecutable, "the program to check")->required();
  verify->add_option("--trust", verifyTrust,
                     "folder of anchor certificates (*.pem); the installed one when absent");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version are "errors" of status 0; every real one is a usage error, which
    // exits 2 as command-line tools do, not with CLI11's own numbers.
    return app.exit(error) == 0 ? 0 : usageErrorStatus;
  }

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
  if (sign->parsed()) {
    if (!signChain.empty()) {
      signOptions.chain = signChain;
    }
    return vantorel::ctl::runSign(signOptions, std::cout, std::cerr);
  }
  if (verify->parsed()) {
    const std::filesystem::path trust =
        verifyTrust.empty() ? vantorel::agent::identity::linux_backend::defaultTrustFolder()
                            : std::filesystem::path(verifyTrust);
    return vantorel::ctl::runVerify(verifyExecutable, trust, std::cout, std::cerr);
  }
  return 1;
}
